/*
 * Builds render buffers for products in background threads ahead of the caller, and hands each
 * shape over once. Each product has a slot that moves, under the mutex, from pending to building
 * to done, or straight to taken when the caller reaches it first. Workers claim pending slots in
 * order, build outside the lock and add the result's size to held_bytes_, and take() subtracts it
 * again. Workers wait on room_ while the held bytes fill the cap, and the caller waits on
 * finished_ for a slot a worker is still building.
 */
#include "ifcengine/geometry/shape_cache.h"

#include <algorithm>
#include <exception>

#include "ifcengine/geometry/product_shape.h"

namespace ifcengine::geometry {
namespace {

// An estimate of the buffers' element storage plus the object itself, used only to weigh held
// shapes against the cap.
std::size_t bytesOf(const RenderBuffers& b) {
  return b.vertices.size() * sizeof(RenderVertex) + b.indices.size() * sizeof(std::uint32_t) +
         b.faces.size() * sizeof(RenderFace) + sizeof(RenderBuffers);
}

}  // namespace

RenderBuffers buildRenderShape(const ModelView& view, const GeometrySettings& settings, Diagnostics& diagnostics,
                               MappedShapeCache& mapped, InstanceRef product) {
  try {
    // Each product gets a fresh BuildContext; only the diagnostics and the mapped-shape cache are
    // shared between builds.
    BuildContext ctx(view, settings, diagnostics, mapped);
    return makeRenderBuffers(productShape(ctx, product));
  } catch (const std::exception&) {
    // Library failures (allocation, a geometry kernel's precondition) end this product only.
    diagnostics.countFailed(view.entityName(product));
  } catch (const BuildError&) {
    diagnostics.countFailed(view.entityName(product));
  }
  // Both failure paths return empty buffers, which take() still hands out as the product's shape.
  return {};
}

ShapeCache::ShapeCache(const ModelView& view, GeometrySettings settings, std::vector<InstanceRef> products,
                       unsigned threads, std::size_t memory_cap_bytes)
    : view_(view), settings_(settings), products_(std::move(products)), cap_bytes_(std::min(memory_cap_bytes, kFirstCap)), max_cap_bytes_(memory_cap_bytes) {
  slots_.resize(products_.size());
  index_of_.reserve(products_.size());
  // With a repeated id, emplace keeps the first index, so every later duplicate is served by the
  // first product's slot.
  for (std::size_t i = 0; i < products_.size(); ++i) index_of_.emplace(products_[i].id, i);
  // No workers start when threads is 0 or there are no products; take() then builds every shape
  // itself.
  for (unsigned t = 0; t < threads && !products_.empty(); ++t)
    workers_.emplace_back([this](std::stop_token stop) { work(stop); });
}

ShapeCache::~ShapeCache() {
  for (auto& w : workers_) w.request_stop();
  room_.notify_all();
  workers_.clear();  // joins
}

std::shared_ptr<const RenderBuffers> ShapeCache::build(InstanceRef product) {
  return std::make_shared<const RenderBuffers>(buildRenderShape(view_, settings_, diagnostics_, mapped_, product));
}

void ShapeCache::work(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::size_t index;
    {
      std::unique_lock lock(mutex_);
      ++workers_paused_;
      // A worker waits while held shapes fill the cap, but wakes to exit once no slots remain.
      room_.wait(lock, stop, [this] { return held_bytes_ < cap_bytes_ || next_ >= slots_.size(); });
      --workers_paused_;
      while (next_ < slots_.size() && slots_[next_].state != State::kPending) ++next_;
      if (stop.stop_requested() || next_ >= slots_.size()) return;
      index = next_++;
      slots_[index].state = State::kBuilding;
    }
    // The build runs without the lock, so take() can meanwhile find the slot in the building state
    // and wait for it.
    std::shared_ptr<const RenderBuffers> shape = build(products_[index]);
    bool awaited = false;
    {
      std::lock_guard lock(mutex_);
      held_bytes_ += bytesOf(*shape);
      slots_[index].shape = std::move(shape);
      slots_[index].state = State::kDone;
      awaited = takers_waiting_ > 0;
    }
    // finished_ is signalled only when a caller is waiting, and after the lock is released.
    if (awaited) finished_.notify_all();
  }
}

std::shared_ptr<const RenderBuffers> ShapeCache::take(InstanceRef product) {
  auto it = index_of_.find(product.id);
  if (it == index_of_.end()) return build(product);
  Slot& slot = slots_[it->second];
  std::unique_lock lock(mutex_);
  if (slot.state == State::kPending || slot.state == State::kTaken) {
    // Starved means the caller wants a shape no worker has started while the paused workers have
    // used all the room; doubling the cap, for example 4 MiB to 8 MiB, lets them go on.
    const bool starved = slot.state == State::kPending && workers_paused_ > 0 && held_bytes_ >= cap_bytes_ &&
                         cap_bytes_ < max_cap_bytes_;
    if (starved) cap_bytes_ = std::min(max_cap_bytes_, cap_bytes_ * 2);
    // Marking the slot taken makes the workers skip it, and a later take of the same product
    // builds it again.
    slot.state = State::kTaken;
    lock.unlock();
    if (starved) room_.notify_all();
    return build(product);
  }
  ++takers_waiting_;
  finished_.wait(lock, [&] { return slot.state == State::kDone; });
  --takers_waiting_;
  std::shared_ptr<const RenderBuffers> shape = std::move(slot.shape);
  slot.state = State::kTaken;
  // Paused workers resume once half the cap is free, not at every take near the cap.
  const std::size_t resume = cap_bytes_ / 2;
  const bool was_above = held_bytes_ >= resume;
  held_bytes_ -= bytesOf(*shape);
  const bool wake = was_above && held_bytes_ < resume && workers_paused_ > 0;
  lock.unlock();
  if (wake) room_.notify_all();
  return shape;
}

}  // namespace ifcengine::geometry
