#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "model/engine_text.h"
#include "model/ifc_engine_wrapper.h"

// The few engine read patterns that the model classes share. Every out cell starts at 0, so a
// value the engine does not deliver reads as none (handle 0, aggregate 0, absent text). Names are
// NUL-terminated UTF-16 literals; the engine matches them without regard to letter case.
namespace Tolvar::Vexl::IFC::Implementations::IFC::EngineAccess {

inline std::optional<std::string> TextAttribute(std::int64_t instance, const char16_t* attribute) {
  const char16_t* text = nullptr;
  IfcEngineWrapper::sdaiGetAttrBN(instance, attribute, ifcengine_api::kTypeUnicode, &text);
  return EngineText::FromUtf16(text);
}

inline std::int64_t AggregateAttribute(std::int64_t instance, const char16_t* attribute) {
  std::int64_t aggregate = 0;
  IfcEngineWrapper::sdaiGetAttrBN(instance, attribute, ifcengine_api::kTypeAggregate, &aggregate);
  return aggregate;
}

inline std::int64_t InstanceAttribute(std::int64_t instance, const char16_t* attribute) {
  std::int64_t value = 0;
  IfcEngineWrapper::sdaiGetAttrBN(instance, attribute, ifcengine_api::kTypeInstance, &value);
  return value;
}

// Members of an aggregate handle 0 count as none.
inline std::int64_t MemberCount(std::int64_t aggregate) {
  return aggregate == 0 ? 0 : IfcEngineWrapper::sdaiGetMemberCount(aggregate);
}

inline std::int64_t InstanceMember(std::int64_t aggregate, std::int64_t index) {
  std::int64_t member = 0;
  IfcEngineWrapper::engiGetAggrElement(aggregate, index, ifcengine_api::kTypeInstance, &member);
  return member;
}

// Whether the instance is of exactly the named entity of the model.
inline bool IsOfEntity(std::int64_t model, std::int64_t instance, const char16_t* entity) {
  return IfcEngineWrapper::sdaiGetInstanceType(instance) == IfcEngineWrapper::sdaiGetEntity(model, entity);
}

// The entity name of the instance, spelled as in the schema. A model has a few hundred entities
// and many instances, so the names are kept per entity handle (a handle is never reused for
// another entity, not even after its model is closed); an entity without a name is not kept.
inline std::optional<std::string> EntityNameOf(std::int64_t instance) {
  thread_local std::unordered_map<std::int64_t, std::string> names;
  const std::int64_t entity = IfcEngineWrapper::sdaiGetInstanceType(instance);
  if (entity == 0) return std::nullopt;
  if (const auto known = names.find(entity); known != names.end()) return known->second;
  const char16_t* name = nullptr;
  IfcEngineWrapper::engiGetEntityName(entity, ifcengine_api::kTypeUnicode, &name);
  std::optional<std::string> text = EngineText::FromUtf16(name);
  if (text) names.emplace(entity, *text);
  return text;
}

// The lazy text rule: ask again while the kept text is blank, keep and return the answer.
template <typename Query>
const std::optional<std::string>& LazyText(std::optional<std::string>& cache, Query&& query) {
  if (EngineText::IsBlank(cache)) cache = query();
  return cache;
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC::EngineAccess
