/*
 * Checks sent and posted messages to Qt objects, the answers given to message boxes, and the
 * conversion between Windows-1252 bytes and QString. The receivers override customEvent, pick
 * their message out with MessageEvent::Match and leave a reply with SetResult, which a send
 * returns to its caller. A post goes through a handle instead and arrives when the test itself
 * calls sendPostedEvents. Who frees a payload is followed through a counter of live objects, which
 * must be back at zero at the end.
 */
#include "platform/ui/MessageBox.h"
#include "platform/ui/TypedMessage.h"
#include "platform/ui/WindowMessage.h"
#include "platform/ui/Windows1252.h"

#include <QCoreApplication>
#include <QObject>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace platform;

namespace {
// The counter must outlive each object. It is a plain int, so two threads may not touch it at
// once, and a copied object would lower it without having raised it.
struct Counted {
    explicit Counted(int* live) : live(live) { ++*live; }
    ~Counted() { --*live; }
    int* live;
};

// Records every msgVireta it gets; answers a sent one with word + param.
class Receiver : public QObject {
public:
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> got;
    int takenPayloads = 0;

protected:
    void customEvent(QEvent* e) override {
        if (auto* m = MessageEvent::Match(e, msgVireta)) {
            got.emplace_back(m->Word(), m->Param());
            if (auto p = m->Payload().Take<Counted>()) ++takenPayloads;
            // Set whether or not a payload came along; the first test's 40 and 2 give 42.
            m->SetResult(std::intptr_t(m->Word()) + m->Param());
        }
    }
};
}  // namespace

TEST(WindowMessage, SendIsSynchronousAndReturnsTheReply) {
    Receiver r;
    EXPECT_EQ(SendMessage(&r, msgVireta, 40, 2), 42);
    ASSERT_EQ(r.got.size(), 1u);
    // Match yields null for the other message, so no result is set and the send returns 0.
    EXPECT_EQ(SendMessage(&r, msgViewState, 1, 1), 0) << "another message is not the receiver's";
    EXPECT_EQ(r.got.size(), 1u);
    EXPECT_EQ(SendMessage(nullptr, msgVireta, 1, 1), 0);
}

TEST(WindowMessage, PostsFromAnotherThreadArriveInOrderWithTheirPayloadsTakenOrFreed) {
    int live = 0;
    Receiver r;
    WindowHandle h = WindowHandleOf(&r);
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            EXPECT_TRUE(PostMessage(h, msgVireta, std::uintptr_t(i), -i, MessagePayload::Of<Counted>(&live)));
        EXPECT_TRUE(PostMessage(h, msgViewState, 0, 0, MessagePayload::Of<Counted>(&live)));  // ignored by r
    });
    // Joining first makes the reads of got and live below free of a race with the worker.
    worker.join();
    EXPECT_TRUE(r.got.empty()) << "posted, not sent";
    // Delivers on this thread whatever is queued for r; until then the posts only wait.
    QCoreApplication::sendPostedEvents(&r);
    ASSERT_EQ(r.got.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(r.got[size_t(i)], std::make_pair(std::uintptr_t(i), std::intptr_t(-i)));
    EXPECT_EQ(r.takenPayloads, 50);
    EXPECT_EQ(live, 0) << "the ignored message's payload went with its event";
}

TEST(WindowMessage, ADestroyedWindowNeverReceivesAndPayloadsAreFreed) {
    int live = 0;
    auto* r = new Receiver;
    WindowHandle h = WindowHandleOf(r);
    ASSERT_TRUE(PostMessage(h, msgVireta, 1, 0, MessagePayload::Of<Counted>(&live)));
    EXPECT_EQ(live, 1);
    delete r;  // queued message dropped with its payload
    EXPECT_EQ(live, 0);
    // A refused post must free its payload too, or live would stay at 1.
    EXPECT_FALSE(PostMessage(h, msgVireta, 2, 0, MessagePayload::Of<Counted>(&live)));
    EXPECT_EQ(live, 0);
    // Would deliver anything still queued for the deleted receiver.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(WindowHandleOf(nullptr), nullptr);
}

TEST(MessageBoxSeam, TheAnswererSeesTheBoxAndChoosesTheResult) {
    std::vector<MessageBoxRequest> seen;
    MessageBoxAnswerGuard guard([&](const MessageBoxRequest& r) {
        seen.push_back(r);
        return IDNO;
    });
    QWidget parent;
    EXPECT_EQ(ShowMessageBox(&parent, "Overwrite?", BoxIcon::Question, BoxButtons::YesNo, "Title"), IDNO);
    // The answer comes back unchanged, even IDNO for a box that has only an OK button.
    EXPECT_EQ(ShowMessageBox(nullptr, "Plain"), IDNO);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].parent, &parent);
    EXPECT_EQ(seen[0].text, "Overwrite?");
    EXPECT_EQ(seen[0].title, "Title");
    EXPECT_EQ(seen[0].icon, BoxIcon::Question);
    EXPECT_EQ(seen[0].buttons, BoxButtons::YesNo);
    EXPECT_EQ(seen[1].title, QCoreApplication::applicationName()) << "the application's title by default";
    EXPECT_EQ(seen[1].buttons, BoxButtons::Ok);
}

TEST(MessageBoxSeam, OffscreenWithoutAnAnswererNeverBlocks) {
    EXPECT_EQ(ShowMessageBox(nullptr, "nobody answers", BoxIcon::Warning, BoxButtons::OkCancel), IDOK);
}

TEST(Windows1252, RoundTripsEveryByteWithACharacter) {
    std::string all;
    // Byte 0 is left out, so byte b stands at index b - 1: 0x80, the euro sign, at 127. The bytes
    // Windows-1252 leaves undefined, such as 0x81, must survive the round trip as well.
    for (int b = 1; b < 256; ++b) all.push_back(char(b));
    const QString q = FromWindows1252(all);
    EXPECT_EQ(q[0x80 - 1], QChar(0x20AC));
    EXPECT_EQ(q[0xE9 - 1], QChar(0xE9));
    EXPECT_EQ(ToWindows1252(q), all);
    // The euro sign becomes the byte 0x80; the Chinese character has no byte in Windows-1252 and
    // becomes a question mark.
    EXPECT_EQ(ToWindows1252(QString::fromUtf8("a\xE2\x82\xAC\xE4\xB8\xAD")), std::string("a\x80?"));
}

TEST(Windows1252, MessagesNamingUtf8PathsShowThePathAsItIs) {
    struct Case {
        const char* bytes;
        const char* shown;  // UTF-8
    } cases[] = {
        {"Cannot open /data/Nacht \xC3\x9C \xE5\xA4\x9C/a.zc", "Cannot open /data/Nacht \xC3\x9C \xE5\xA4\x9C/a.zc"},
        {"Temp 20\xB0"
         "C \x80 5",
         "Temp 20\xC2\xB0"
         "C \xE2\x82\xAC 5"},  // engine text, Windows-1252
        {"plain", "plain"},
    };
    // The first text is valid UTF-8 and is read as such. In the second, 0xB0 after a digit cannot
    // be UTF-8, so the text is read as Windows-1252 and its 0x80 turns into the euro sign.
    for (const Case& c : cases) EXPECT_EQ(FromMessageBytes(c.bytes), QString::fromUtf8(c.shown)) << c.bytes;
}

namespace {
// The template argument is the type a code carries; the number travels as the message's word.
constexpr MessageCode<void> kPlain{1};
constexpr MessageCode<int> kNumber{2};
constexpr MessageCode<const std::string*> kText{3};

// Reads the three typed codes the way a window's handler does.
class TypedReceiver : public QObject {
public:
    int plain = 0;
    int number = 0;
    // Starts at -1 so that the 0 expected later shows that the handler ran.
    std::intptr_t textParam = -1;
    const std::string* text = nullptr;

protected:
    void customEvent(QEvent* e) override {
        auto* m = MessageEvent::Match(e, msgVireta);
        if (!m) return;
        switch (static_cast<int>(m->Word())) {
        case kPlain: ++plain; break;
        case kNumber: number = ArgumentOf(*m, kNumber); break;
        case kText:
            textParam = m->Param();
            text = ArgumentOf(*m, kText);
            // The length, or -1 for no object, lets the sender tell a null pointer from an empty
            // string, which gives 0.
            m->SetResult(text ? static_cast<std::intptr_t>(text->size()) : -1);
            break;
        default: break;
        }
    }
};
}  // namespace

TEST(WindowMessage, TypedCodesCarryTheirArgumentsAndAPointerNeverAsANumber) {
    TypedReceiver r;
    Send(&r, msgVireta, kPlain);
    EXPECT_EQ(r.plain, 1);
    Send(&r, msgVireta, kNumber, -7);
    EXPECT_EQ(r.number, -7);

    const std::string text = "Myotis";
    EXPECT_EQ(Send(&r, msgVireta, kText, &text), 6);
    EXPECT_EQ(r.text, &text) << "the sender's object itself, borrowed for the call";
    EXPECT_EQ(r.textParam, 0) << "the pointer travels in the payload";
    EXPECT_EQ(Send(&r, msgVireta, kText, nullptr), -1);

    // Another type under the same number reads as no object, and what the
    // handler leaves in a sent payload is freed when the call returns.
    int live = 0;
    // The bare 3 is the number of kText, so the handler takes that case but finds a Counted in the
    // payload.
    EXPECT_EQ(SendMessage(&r, msgVireta, 3, 0, MessagePayload::Of<Counted>(&live)), -1);
    EXPECT_EQ(r.text, nullptr);
    EXPECT_EQ(live, 0);
}
