/*
 * Implements ModelView over an access::Model that is held by reference, so the model must outlive
 * the view. Refs and slots are converted by the two static helpers, and every query is forwarded
 * to the model.
 */
#pragma once
// The geometry layer's view of an opened access::Model. InstanceRef numbers are slot + 1.
// Thread-safe like the model's const members.

#include <string>

#include "ifcengine/access/model.h"
#include "ifcengine/geometry/model_view.h"

namespace ifcengine::geometry {

class AccessModelView final : public ModelView {
 public:
  explicit AccessModelView(const access::Model& model);

  // An invalid slot maps to a default InstanceRef{}.
  static InstanceRef refOf(access::InstanceSlot slot) {
    return slot.valid() ? InstanceRef{std::uint64_t{slot.value} + 1} : InstanceRef{};
  }
  // Ref 0 and any ref above 32 bits give an invalid slot; for example, ref 1 gives slot 0.
  static access::InstanceSlot slotOf(InstanceRef ref) {
    return ref.id == 0 || ref.id > 0xFFFFFFFFull ? access::InstanceSlot{}
                                                 : access::InstanceSlot{static_cast<std::uint32_t>(ref.id - 1)};
  }

  std::string entityName(InstanceRef ref) const override;
  bool isKindOf(InstanceRef ref, std::string_view name) const override;
  Value attribute(InstanceRef ref, std::string_view name) const override;
  std::vector<InstanceRef> inverse(InstanceRef ref, std::string_view name) const override;
  std::vector<InstanceRef> instancesOf(std::string_view name) const override;
  NumberRows numberRows(InstanceRef ref, std::string_view name) const override;
  double lengthUnitInMetres() const override { return model_.lengthUnitFactor(); }
  double planeAngleUnitInRadians() const override { return model_.planeAngleUnitFactor(); }

  const access::Model& model() const { return model_; }

 private:
  access::Value raw(InstanceRef ref, std::string_view name) const;
  bool isUnknownProduct(access::InstanceSlot slot) const;
  const access::Model& model_;
};

}  // namespace ifcengine::geometry
