/*
 * Hands out message ids by name, counting up from kFirstId in one process-wide map.
 */
#include "platform/RegisteredMessages.h"

#include <map>
#include <mutex>

namespace platform {

namespace {
constexpr MessageId kFirstId = 0xC000;
constexpr MessageId kLastId = 0xFFFF;

struct Registry {
    std::mutex mutex;
    std::map<std::string, MessageId, std::less<>> ids;
    MessageId next = kFirstId;
};

Registry& TheRegistry() {
    static Registry registry;  // built on first use, so static initialisers may call in
    return registry;
}
}  // namespace

std::string MessageName(std::string_view prefix) {
    std::string name(prefix);
    name += kProgramGuid;
    return name;
}

MessageId RegisterWindowMessage(std::string_view name) {
    if (name.empty()) return 0;
    Registry& r = TheRegistry();
    // Held from lookup to insertion, so two threads registering one name get one id.
    std::lock_guard lock(r.mutex);
    if (auto it = r.ids.find(name); it != r.ids.end()) return it->second;
    // Comes after the lookup, so known names keep their ids once the range is used up.
    if (r.next > kLastId) return 0;
    const MessageId id = r.next++;
    r.ids.emplace(std::string(name), id);
    return id;
}

}  // namespace platform
