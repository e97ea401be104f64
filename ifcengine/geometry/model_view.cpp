/*
 * Default bulk read of a numeric table: reads the attribute once and flattens its rows into
 * values, with each row's end offset in starts.
 */
#include "ifcengine/geometry/model_view.h"

namespace ifcengine::geometry {

NumberRows ModelView::numberRows(InstanceRef ref, std::string_view name) const {
  NumberRows rows;
  const Value v = attribute(ref, name);
  if (v.kind != Value::Kind::kList) return rows;
  bool nested = false;
  for (const Value& row : v.list) {
    if (row.kind != Value::Kind::kList) continue;
    nested = true;
    for (const Value& x : row.list) rows.values.push_back(x.number());
    rows.starts.push_back(static_cast<std::uint32_t>(rows.values.size()));
  }
  // No inner lists means the flat list is one row, so (1.,2.,3.) gives starts {0, 3}.
  if (!nested) {
    for (const Value& x : v.list) rows.values.push_back(x.number());
    rows.starts.push_back(static_cast<std::uint32_t>(rows.values.size()));
  }
  return rows;
}

}  // namespace ifcengine::geometry
