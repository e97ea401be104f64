// One parsed schema per schema file and process.
#include <fstream>
#include <map>
#include <sstream>

#include "ifcengine/schema/schema.h"

namespace ifcengine::schema {

std::shared_ptr<const Schema> loadSchema(const std::string& path) {
  struct Entry {
    std::once_flag once;
    std::shared_ptr<const Schema> schema;
  };
  // The mutex guards only the map; parsing runs outside it under each entry's once_flag, so loads
  // of different paths do not wait on each other.
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<Entry>> cache;
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex);
    auto& slot = cache[path];
    if (!slot) slot = std::make_shared<Entry>();
    entry = slot;
  }
  // A failed open or parse leaves schema null, and call_once still counts as done, so later calls
  // return null without trying again.
  std::call_once(entry->once, [&] {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    entry->schema = Schema::parse(text.str());
  });
  return entry->schema;
}

}  // namespace ifcengine::schema
