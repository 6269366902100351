#include "platform/MessageTarget.h"
#include "platform/RegisteredMessages.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

using namespace platform;

// The 38 characters are two braces around 36. The opening brace takes index 0, so groups of 8, 4,
// 4, 4 and 12 digits put the dashes at 9, 14, 19 and 24. Lower-case digits fail.
TEST(RegisteredMessages, GuidIsRegistryForm) {
    const std::string g(kProgramGuid);
    ASSERT_EQ(g.size(), 38u);
    EXPECT_EQ(g.front(), '{');
    EXPECT_EQ(g.back(), '}');
    for (size_t i = 1; i < 37; ++i) {
        if (i == 9 || i == 14 || i == 19 || i == 24)
            EXPECT_EQ(g[i], '-') << i;
        else
            EXPECT_TRUE((g[i] >= '0' && g[i] <= '9') || (g[i] >= 'A' && g[i] <= 'F')) << i;
    }
}

TEST(RegisteredMessages, EveryProgramMessageHasItsOwnIdAndItsNameGivesItBack) {
    const std::vector<std::pair<MessageId, std::string_view>> all = {
        {msgVireta, "Vireta_"},
        {msgViretaAreYouMe, "ViretaAreYouMe_"},
        {msgViewState, "Vireta_ViewState_"},
        {msgVRthread, "Vireta_VRthread_"},
        {msgVRworker, "Vireta_VRworker_"},
        {msgVyrThread, "Vireta_VyrThread_"},
        {msgFnDL, "Vireta_FnDL_"},
        {msgFolderTree, "Vireta_FolderTree_"},
        {msgUnattendedSupervisor, "Vireta_UnattendedSupervisor_"},
        {msgVyrPainter, "Vireta_VyrPainter_"},
        {msgTRHlogger, "Vireta_TRHlogger_"},
        {msgTRHpainter, "Vireta_TRHpainter_"},
    };
    std::set<MessageId> seen;
    for (auto [id, prefix] : all) {
        SCOPED_TRACE(std::string(prefix));
        // 0xC000 to 0xFFFF is the range Windows reserves for registered messages.
        EXPECT_GE(id, 0xC000u);
        EXPECT_LE(id, 0xFFFFu);
        // insert gives false in second when the id is already in the set, so two names sharing an
        // id fail here.
        EXPECT_TRUE(seen.insert(id).second);
        // A later registration from the same text (another "source file") agrees.
        EXPECT_EQ(RegisterWindowMessage(std::string(prefix) + std::string(kProgramGuid)), id);
    }
}

TEST(RegisteredMessages, NamesAreCaseSensitiveAndEmptyGivesZero) {
    const MessageId a = RegisterWindowMessage("Test_Case_");
    const MessageId b = RegisterWindowMessage("test_case_");
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

TEST(RegisteredMessages, ConcurrentRegistrationAgrees) {
    std::vector<MessageId> ids(8);
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start and each thread writes its own
    // element, so the results need no lock.
    for (size_t i = 0; i < ids.size(); ++i)
        threads.emplace_back([&ids, i] { ids[i] = RegisterWindowMessage("Concurrent_Name_"); });
    for (auto& t : threads) t.join();
    for (MessageId id : ids) EXPECT_EQ(id, ids[0]);
}

namespace {
// Raises the caller's counter while it exists; the counter must outlive the object.
struct Counted {
    explicit Counted(int* live) : live(live) { ++*live; }
    ~Counted() { --*live; }
    int* live;
};

// Takes the message by value and refuses it, so the payload is destroyed with the parameter.
struct GoneWindow : MessageTarget {
    bool Post(PostedMessage) override { return false; }
};
struct KeepingWindow : MessageTarget {
    std::vector<PostedMessage> got;
    bool Post(PostedMessage m) override {
        got.push_back(std::move(m));
        return true;
    }
};
}  // namespace

TEST(MessagePayload, OwnsItsObjectUntilTakenAndChecksTheType) {
    int live = 0;
    {
        auto p = MessagePayload::Of<Counted>(&live);
        EXPECT_EQ(live, 1);
        // Asking for the wrong type gives null and leaves the object in the payload.
        EXPECT_EQ(p.Get<int>(), nullptr);
        EXPECT_EQ(p.Take<std::string>(), nullptr);
        EXPECT_FALSE(p.Empty());
        auto moved = std::move(p);
        EXPECT_EQ(live, 1);
        // Ownership passes to the unique_ptr and the payload becomes empty; the object then dies
        // with taken at the end of the block.
        std::unique_ptr<Counted> taken = moved.Take<Counted>();
        ASSERT_NE(taken, nullptr);
        EXPECT_TRUE(moved.Empty());
        EXPECT_EQ(live, 1);
    }
    EXPECT_EQ(live, 0);
    { auto p = MessagePayload::Of<Counted>(&live); }
    EXPECT_EQ(live, 0);  // never taken: freed with its holder
}

TEST(MessagePayload, PostingToNoWindowOrAGoneWindowFreesThePayload) {
    int live = 0;
    EXPECT_FALSE(PostMessage(nullptr, msgVireta, 1, 2, MessagePayload::Of<Counted>(&live)));
    EXPECT_EQ(live, 0);
    EXPECT_FALSE(PostMessage(std::make_shared<GoneWindow>(), msgVireta, 1, 2, MessagePayload::Of<Counted>(&live)));
    EXPECT_EQ(live, 0);
    auto keep = std::make_shared<KeepingWindow>();
    // KeepingWindow accepts whatever reaches it, so the refusal of id 0 comes from PostMessage
    // itself.
    EXPECT_FALSE(PostMessage(keep, 0, 1, 2, MessagePayload::Of<Counted>(&live)));  // unregistered id
    EXPECT_EQ(live, 0);
    EXPECT_TRUE(PostMessage(keep, msgVireta, 1, 2, MessagePayload::Of<Counted>(&live)));
    EXPECT_EQ(live, 1);
    ASSERT_EQ(keep->got.size(), 1u);
    EXPECT_EQ(keep->got[0].word, 1u);
    EXPECT_EQ(keep->got[0].param, 2);
    keep->got.clear();
    EXPECT_EQ(live, 0);
}
