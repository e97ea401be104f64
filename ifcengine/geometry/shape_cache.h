#pragma once
// Product shapes triangulated ahead in worker threads, keyed by instance.
//
// Workers take the products in file order and store each finished shape; `take` hands a shape to
// the caller and forgets it (a shape is copied once into the caller's buffers), building it on the
// calling thread when no worker has reached it yet, or waiting when one is at it. Workers pause
// while the finished, untaken shapes exceed the memory cap. Every shape is built the same way
// whichever thread builds it, so results do not depend on the number of threads.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ifcengine/geometry/build_context.h"
#include "ifcengine/mesh/render_buffers.h"

namespace ifcengine::geometry {

// Builds one product's shape for output. Never throws: a failure is counted in `diagnostics`
// under the entity of the product and gives empty buffers.
RenderBuffers buildRenderShape(const ModelView& view, const GeometrySettings& settings, Diagnostics& diagnostics,
                               MappedShapeCache& mapped, InstanceRef product);

class ShapeCache {
 public:
  // threads 0: build only on demand. memory_cap_bytes bounds the finished shapes not yet taken.
  ShapeCache(const ModelView& view, GeometrySettings settings, std::vector<InstanceRef> products, unsigned threads,
             std::size_t memory_cap_bytes);
  ~ShapeCache();
  ShapeCache(const ShapeCache&) = delete;
  ShapeCache& operator=(const ShapeCache&) = delete;

  // The product's shape; later calls for the same product build it again.
  std::shared_ptr<const RenderBuffers> take(InstanceRef product);
  const GeometrySettings& settings() const { return settings_; }
  Diagnostics& diagnostics() { return diagnostics_; }

 private:
  enum class State : std::uint8_t { kPending, kBuilding, kDone, kTaken };
  struct Slot {
    State state = State::kPending;
    std::shared_ptr<const RenderBuffers> shape;
  };
  void work(std::stop_token stop);
  std::shared_ptr<const RenderBuffers> build(InstanceRef product);

  const ModelView& view_;
  GeometrySettings settings_;
  Diagnostics diagnostics_;
  MappedShapeCache mapped_;
  std::vector<InstanceRef> products_;
  std::unordered_map<std::uint64_t, std::size_t> index_of_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  // Two wake-ups, each signalled only when someone waits for it: a finished shape for the caller,
  // room under the cap for the workers. One shared signal woke every worker on every take.
  std::condition_variable_any room_;
  std::condition_variable_any finished_;
  std::size_t workers_paused_ = 0;
  std::size_t takers_waiting_ = 0;
  std::size_t next_ = 0;
  std::size_t held_bytes_ = 0;
  // The look-ahead starts at kFirstCap and doubles up to max_cap_bytes_ whenever the caller asks
  // for a shape no worker has started while the workers wait for room: the shapes held are then
  // far from the caller's order (the item tree's order, not the file's), and a small cap would
  // leave the caller building alone.
  static constexpr std::size_t kFirstCap = std::size_t{4} << 20;
  std::size_t cap_bytes_;
  std::size_t max_cap_bytes_;
  std::vector<std::jthread> workers_;
};

}  // namespace ifcengine::geometry
