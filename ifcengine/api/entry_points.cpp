// The C entry points other than geometry. Each converts its arguments, forwards to the access
// layer and converts the answer; each catches everything and answers "nothing" (0, a count of
// 0, a null text) for bad or foreign handles.
#define IFCENGINE_BUILDING
#include "ifcengine/api/ifcengine_api.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "ifcengine/api/model_sessions_internal.h"
#include "ifcengine/schema/schema.h"
#include "ifcengine/step/string_decoder.h"

namespace {

using ifcengine::access::InstanceSlot;
using ifcengine::access::Model;
using ifcengine::access::Value;
using ifcengine::access::ValueKind;
using ifcengine::api::Aggregate;
using ifcengine::api::findSessionOf;
using ifcengine::api::HandleKind;
using ifcengine::api::makeHandle;
using ifcengine::api::Session;
namespace schema = ifcengine::schema;

// UTF-16 name in -> UTF-8, into a per-thread buffer that the next call reuses (names are
// converted on every call; this keeps the calls free of allocation). Unpaired surrogates
// become U+FFFD, except in a path: there a lone U+DC80..U+DCFF stands for the byte 0x80..0xFF
// of a file name that is not valid UTF-8 (the program's bindings escape such bytes so), and
// becomes that byte again.
const std::string& toUtf8(const char16_t* text, bool is_path = false) {
  thread_local std::string out;
  out.clear();
  if (!text) return out;
  for (std::size_t i = 0; text[i] != 0; ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (is_path && cp >= 0xDC80 && cp <= 0xDCFF) {
      out.push_back(static_cast<char>(cp - 0xDC00));
      continue;
    }
    ifcengine::step::appendUtf8(cp, out);
  }
  return out;
}

// Texts out live in a small ring of per-thread buffers, so that a text stays valid until at
// least the next call (also when one call hands out several).
const char16_t* textOut(std::string_view utf8) {
  thread_local std::array<std::u16string, 4> ring;
  thread_local std::size_t next = 0;
  std::u16string& out = ring[next];
  next = (next + 1) % ring.size();
  out.clear();
  std::size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    std::size_t length;
    if (c < 0x80) {
      cp = c;
      length = 1;
    } else if ((c >> 5) == 0x6) {
      cp = c & 0x1F;
      length = 2;
    } else if ((c >> 4) == 0xE) {
      cp = c & 0x0F;
      length = 3;
    } else {
      cp = c & 0x07;
      length = 4;
    }
    if (i + length > utf8.size()) break;
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += length;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out.c_str();
}

// The text of a value: strings decoded, typed values through their inner value, reals in the
// shortest form that reads back to the same double, BOOLEAN and LOGICAL as words, other
// enumerations as their identifier. Null for $, *, references and lists.
const char16_t* valueText(const Value& start) {
  Value value = start;
  for (int depth = 0; depth < 8 && value.kind() == ValueKind::kTyped; ++depth) value = value.inner();
  thread_local std::string scratch;
  scratch.clear();
  switch (value.kind()) {
    case ValueKind::kString:
      value.appendString(scratch);
      return textOut(scratch);
    case ValueKind::kInteger: {
      char buffer[32];
      auto result = std::to_chars(buffer, buffer + sizeof buffer, value.integer());
      return textOut(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
    }
    case ValueKind::kReal: {
      char buffer[64];
      auto result = std::to_chars(buffer, buffer + sizeof buffer, value.real());
      return textOut(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
    }
    case ValueKind::kEnumeration: {
      std::string_view e = value.enumeration();
      if (e == "T") return textOut("true");
      if (e == "F") return textOut("false");
      if (e == "U") return textOut("unknown");
      return textOut(e);
    }
    case ValueKind::kBinary:
      return textOut(value.rawBytes());
    default:
      return nullptr;
  }
}

struct ResolvedInstance {
  std::shared_ptr<Session> session;
  InstanceSlot slot;
};

bool resolve(std::int64_t handle, ResolvedInstance& out) {
  std::uint32_t index = 0;
  out.session = findSessionOf(handle, HandleKind::kInstance, index);
  if (!out.session || index == 0 || index - 1 >= out.session->model->instanceCount()) return false;
  out.slot = InstanceSlot{index - 1};
  return true;
}

std::int64_t instanceHandleOf(const Session& session, InstanceSlot slot) {
  return slot.valid() ? makeHandle(HandleKind::kInstance, session.serial, slot.value + 1) : 0;
}

std::int64_t slotsAggregate(Session& session, std::span<const InstanceSlot> slots, const void* identity,
                            std::size_t extra) {
  Aggregate aggregate;
  aggregate.is_slots = true;
  aggregate.slots = slots;
  return session.aggregateHandle(aggregate, identity, extra);
}

// Writes a value into the caller's cell as the value type asks. Returns 1 when something was
// delivered, 0 otherwise (the cell then receives 0 / null).
std::int64_t deliverValue(Session& session, const Value& value, std::int64_t value_type, void* cell) {
  if (!cell) return 0;
  switch (value_type) {
    case ifcengine_api::kTypeUnicode: {
      const char16_t* text = valueText(value);
      std::memcpy(cell, &text, sizeof text);
      return text ? 1 : 0;
    }
    case ifcengine_api::kTypeInstance: {
      std::int64_t handle = value.kind() == ValueKind::kReference ? instanceHandleOf(session, value.reference()) : 0;
      std::memcpy(cell, &handle, sizeof handle);
      return handle ? 1 : 0;
    }
    case ifcengine_api::kTypeAggregate: {
      std::int64_t handle = 0;
      if (value.kind() == ValueKind::kList) {
        Aggregate aggregate;
        aggregate.list = value;
        handle = session.aggregateHandle(aggregate, value.identity(), 0);
      }
      std::memcpy(cell, &handle, sizeof handle);
      return handle ? 1 : 0;
    }
    default:
      return 0;
  }
}

void clearCell(std::int64_t value_type, void* cell) {
  if (!cell) return;
  if (value_type == ifcengine_api::kTypeUnicode) {
    const char16_t* none = nullptr;
    std::memcpy(cell, &none, sizeof none);
  } else if (value_type == ifcengine_api::kTypeInstance || value_type == ifcengine_api::kTypeAggregate) {
    std::int64_t none = 0;
    std::memcpy(cell, &none, sizeof none);
  }
}

std::int64_t deliverSlots(Session& session, std::span<const InstanceSlot> slots, const void* identity,
                          std::size_t extra, std::int64_t value_type, void* cell) {
  if (!cell) return 0;
  std::int64_t handle = 0;
  if (value_type == ifcengine_api::kTypeAggregate && !slots.empty()) {
    handle = slotsAggregate(session, slots, identity, extra);
  } else if (value_type == ifcengine_api::kTypeInstance && !slots.empty()) {
    handle = instanceHandleOf(session, slots[0]);
  } else {
    clearCell(value_type, cell);
    return 0;
  }
  std::memcpy(cell, &handle, sizeof handle);
  return handle ? 1 : 0;
}

int g_unicode = 0;

}  // namespace

std::int64_t setStringUnicode(std::int64_t flag) {
  int previous = g_unicode;
  g_unicode = flag ? 1 : 0;
  return previous;
}

std::int64_t sdaiOpenModelBNUnicode(std::int64_t, const char16_t* file_name, const char16_t* schema_name) try {
  std::string path = toUtf8(file_name, true);
  if (path.empty()) return 0;
  std::string schema_path = toUtf8(schema_name, true);  // a copy: both names are needed at once
  std::shared_ptr<const schema::Schema> schema;
  if (!schema_path.empty()) {
    schema = schema::loadSchema(schema_path);
    if (!schema) return 0;
  }
  auto model = Model::open(path, schema);
  if (!model) return 0;
  return ifcengine::api::registerSession(std::move(model), std::move(schema));
} catch (...) {
  return 0;
}

std::int64_t CloseModel(std::int64_t model) try {
  return ifcengine::api::closeSession(model) ? 1 : 0;
} catch (...) {
  return 0;
}

std::int64_t GetSPFFHeaderItem(std::int64_t model, std::int64_t item, std::int64_t sub_item, std::int64_t value_type,
                               const char16_t** value) try {
  if (value && value_type == ifcengine_api::kTypeUnicode) *value = nullptr;
  std::uint32_t index = 0;
  auto session = findSessionOf(model, HandleKind::kModel, index);
  if (!session || index != 0 || item < 0 || item >= static_cast<std::int64_t>(ifcengine::access::kHeaderItemCount) ||
      sub_item < 0)
    return 1;
  Model::HeaderText text = session->model->headerText(static_cast<ifcengine::access::HeaderItem>(item),
                                                      static_cast<std::size_t>(sub_item));
  if (!text.exists) return 1;
  if (value && value_type == ifcengine_api::kTypeUnicode) *value = text.text ? textOut(*text.text) : nullptr;
  return 0;
} catch (...) {
  return 1;
}

double getUnitConversionFactor(std::int64_t model, const char* unit_type, const char16_t** unit_prefix,
                               const char16_t** unit_name, const char16_t** si_unit_name) try {
  for (const char16_t** cell : {unit_prefix, unit_name, si_unit_name})
    if (cell) *cell = nullptr;
  std::uint32_t index = 0;
  auto session = findSessionOf(model, HandleKind::kModel, index);
  if (!session || index != 0 || !unit_type || !session->schema) return 0.0;
  std::string_view type(unit_type);
  if (schema::CaseInsensitiveEqual{}(type, "LENGTHUNIT")) return session->model->lengthUnitFactor();
  if (schema::CaseInsensitiveEqual{}(type, "PLANEANGLEUNIT")) return session->model->planeAngleUnitFactor();
  return session->model->unitFactor(type);
} catch (...) {
  return 0.0;
}

std::int64_t engiGetSkippedStatements(std::int64_t model, std::int64_t* unreadable, std::int64_t* repeated,
                                      std::int64_t* unknown_entity, std::int64_t* first_id,
                                      std::int64_t* first_line) try {
  std::int64_t* const cells[] = {unreadable, repeated, unknown_entity, first_id, first_line};
  for (std::int64_t* cell : cells)
    if (cell) *cell = 0;
  std::uint32_t index = 0;
  auto session = findSessionOf(model, HandleKind::kModel, index);
  if (!session || index != 0) return 0;
  const Model::SkippedStatements skipped = session->model->skippedStatements();
  const std::uint64_t values[] = {skipped.unreadable, skipped.repeated, skipped.unknown_entity, skipped.first_id,
                                  skipped.first_line};
  for (std::size_t i = 0; i < std::size(cells); ++i)
    if (cells[i]) *cells[i] = static_cast<std::int64_t>(values[i]);  // an id above 2^63 keeps its bits
  return static_cast<std::int64_t>(skipped.total());
} catch (...) {
  return 0;
}

std::int64_t sdaiGetEntityExtentBN(std::int64_t model, const char16_t* entity_name) try {
  std::uint32_t index = 0;
  auto session = findSessionOf(model, HandleKind::kModel, index);
  if (!session || index != 0 || !entity_name) return 0;
  auto entity = session->model->findEntity(toUtf8(entity_name));
  if (!entity.valid()) return 0;
  auto slots = session->model->extent(entity);
  // Keyed by the entity (an empty extent still gets its own handle).
  return slotsAggregate(*session, slots, nullptr, entity.value + 1);
} catch (...) {
  return 0;
}

std::int64_t sdaiGetEntity(std::int64_t model, const char16_t* entity_name) try {
  std::uint32_t index = 0;
  auto session = findSessionOf(model, HandleKind::kModel, index);
  if (!session || index != 0 || !entity_name) return 0;
  auto entity = session->model->findEntity(toUtf8(entity_name));
  return entity.valid() ? makeHandle(HandleKind::kEntity, session->serial, entity.value + 1) : 0;
} catch (...) {
  return 0;
}

// A quantity of an entity the schema does not know (IfcQuantityNumber of IFC4X3 read with
// IFC4X1): its keyword names a quantity and its first parameter is a Name text or null, as in
// every IfcPhysicalQuantity.
bool hasQuantityLayout(const Model& model, InstanceSlot slot) {
  if (model.entityOf(slot).valid() || !model.keyword(slot).starts_with("IFCQUANTITY")) return false;
  const Value p = model.parameters(slot);
  return p.kind() == ValueKind::kList && p.size() >= 2 && (p[0].isNull() || p[0].kind() == ValueKind::kString);
}

// An instance of an entity the schema does not know, with the product layout, keeps a place in
// the item tree: it gets an entity handle of its own keyword (numbered after the schema's
// entities) and is read through a stand-in entity of the schema, the most general spatial
// element, so that its GlobalId, Name, LongName and the inverse relations of the tree resolve.
// An unknown quantity likewise, read through IfcPhysicalQuantity: its name and keyword.
std::int64_t unknownEntityHandle(Session& session, InstanceSlot slot) {
  const Model& model = *session.model;
  if (!session.schema || (!model.hasProductLayout(slot) && !hasQuantityLayout(model, slot))) return 0;
  const std::string_view keyword = model.keyword(slot);
  std::lock_guard lock(session.mutex);
  auto it = session.unknown_entity_ids.find(keyword);
  if (it == session.unknown_entity_ids.end()) {
    it = session.unknown_entity_ids.emplace(std::string(keyword), static_cast<std::uint32_t>(session.unknown_entities.size())).first;
    session.unknown_entities.emplace_back(keyword);
  }
  return makeHandle(HandleKind::kEntity, session.serial,
                    static_cast<std::uint32_t>(session.schema->entityCount()) + it->second + 1);
}

// The entity that an instance of an unknown entity is read through; none for an instance
// that has neither layout.
ifcengine::access::EntityIndex standInEntity(const Model& model, InstanceSlot slot) {
  if (!model.hasProductLayout(slot)) {
    return hasQuantityLayout(model, slot) ? model.findEntity("IfcPhysicalQuantity") : ifcengine::access::EntityIndex{};
  }
  for (const char* name : {"IfcSpatialElement", "IfcSpatialStructureElement", "IfcProduct"}) {
    const auto entity = model.findEntity(name);
    if (entity.valid()) return entity;
  }
  return {};
}

std::int64_t sdaiGetInstanceType(std::int64_t instance) try {
  ResolvedInstance resolved;
  if (!resolve(instance, resolved)) return 0;
  auto entity = resolved.session->model->entityOf(resolved.slot);
  if (!entity.valid()) return unknownEntityHandle(*resolved.session, resolved.slot);
  return makeHandle(HandleKind::kEntity, resolved.session->serial, entity.value + 1);
} catch (...) {
  return 0;
}

void engiGetEntityName(std::int64_t entity, std::int64_t value_type, const char16_t** name) try {
  if (!name || value_type != ifcengine_api::kTypeUnicode) return;
  *name = nullptr;
  std::uint32_t index = 0;
  auto session = findSessionOf(entity, HandleKind::kEntity, index);
  if (!session || !session->schema || index == 0) return;
  const std::size_t known = session->schema->entityCount();
  if (index - 1 < known) {
    *name = textOut(session->schema->entity(schema::EntityIndex{index - 1}).name);
    return;
  }
  std::lock_guard lock(session->mutex);
  if (index - 1 - known < session->unknown_entities.size()) *name = textOut(session->unknown_entities[index - 1 - known]);
} catch (...) {
}

// The attribute id of a name on an entity, through a small per-thread cache: callers ask for a
// handful of names (Name, NominalValue, HasProperties, ...) on instance after instance, and a
// miss costs a UTF-8 conversion and a case-insensitive hash look-up. An entry is keyed by the
// session serial (never reused), the entity and the name's text itself, never by the name's
// address, so a caller's reused buffer cannot give a stale answer.
ifcengine::access::AttributeId cachedAttributeId(const Session& session, const Model& model,
                                                 ifcengine::access::EntityIndex entity, const char16_t* name) {
  struct Entry {
    std::uint32_t serial = 0;  // 0: empty (serials start at 1)
    std::uint32_t entity = 0;
    std::u16string name;
    ifcengine::access::AttributeId id;
  };
  static constexpr std::size_t kEntries = 64;  // a power of two
  thread_local std::array<Entry, kEntries> cache;
  std::size_t length = 0;
  std::size_t hash = entity.value * 0x9E3779B1u;
  for (; name[length] != 0; ++length) {
    if (length < 8) hash = hash * 131 + name[length];
  }
  const std::u16string_view text(name, length);
  Entry& entry = cache[(hash ^ length) & (kEntries - 1)];
  if (entry.serial == session.serial && entry.entity == entity.value && entry.name == text) return entry.id;
  const auto id = model.attributeId(entity, toUtf8(name));
  entry.serial = session.serial;
  entry.entity = entity.value;
  entry.name.assign(text);
  entry.id = id;
  return id;
}

std::int64_t sdaiGetAttrBN(std::int64_t instance, const char16_t* attribute_name, std::int64_t value_type,
                           void* value) try {
  clearCell(value_type, value);
  ResolvedInstance resolved;
  if (!resolve(instance, resolved) || !attribute_name) return 0;
  Session& session = *resolved.session;
  const Model& model = *session.model;
  auto entity = model.entityOf(resolved.slot);
  const bool stand_in = !entity.valid();
  if (stand_in) entity = standInEntity(model, resolved.slot);
  const auto id = cachedAttributeId(session, model, entity, attribute_name);
  switch (id.kind) {
    case ifcengine::access::AttributeKind::kExplicit:
      return deliverValue(session, model.attribute(resolved.slot, id), value_type, value);
    case ifcengine::access::AttributeKind::kInverse: {
      std::span<const InstanceSlot> slots;
      if (stand_in) {
        const auto& inverse = session.schema->entity(entity).inverses[id.index];
        slots = model.referencing(resolved.slot, inverse.entity, inverse.for_attribute);
      } else {
        slots = model.inverse(resolved.slot, id);
      }
      return deliverSlots(session, slots, slots.data(), slots.size(), value_type, value);
    }
    default:
      return 0;
  }
} catch (...) {
  return 0;
}

std::int64_t sdaiGetMemberCount(std::int64_t aggregate) try {
  std::uint32_t index = 0;
  auto session = findSessionOf(aggregate, HandleKind::kAggregate, index);
  if (!session) return 0;
  std::lock_guard lock(session->mutex);
  if (index == 0 || index - 1 >= session->aggregates.size()) return 0;
  const Aggregate& entry = session->aggregates[index - 1];
  return static_cast<std::int64_t>(entry.is_slots ? entry.slots.size() : entry.list.size());
} catch (...) {
  return 0;
}

std::int64_t engiGetAggrElement(std::int64_t aggregate, std::int64_t index, std::int64_t value_type, void* value) try {
  clearCell(value_type, value);
  std::uint32_t id = 0;
  auto session = findSessionOf(aggregate, HandleKind::kAggregate, id);
  if (!session || index < 0) return 0;
  Aggregate entry;
  {
    std::lock_guard lock(session->mutex);
    if (id == 0 || id - 1 >= session->aggregates.size()) return 0;
    entry = session->aggregates[id - 1];
  }
  if (entry.is_slots) {
    if (static_cast<std::uint64_t>(index) >= entry.slots.size()) return 0;
    return deliverSlots(*session, entry.slots.subspan(static_cast<std::size_t>(index), 1), nullptr, 0, value_type,
                        value);
  }
  if (static_cast<std::uint64_t>(index) >= entry.list.size()) return 0;
  return deliverValue(*session, entry.list[static_cast<std::size_t>(index)], value_type, value);
} catch (...) {
  return 0;
}
