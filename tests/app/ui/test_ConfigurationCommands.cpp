// Loading and saving configurations from the File menu of the running
// program: the file dialog is answered through the program's seam, and the
// files in the data folder are read back after the program has ended.
#include "tests/app/ui/ZcViewFixture.h"

#include <QAction>
#include <QMdiArea>
#include <QMenu>

#include <functional>
#include <string>

#include "app/ConfigurationName.h"
#include "app/ui/MainFrameCommandIds.h"

namespace {

class ConfigurationCommands : public qwtest::ZcViewFixture {
protected:
    ConfigurationCommands() : ZcViewFixture("cfgcmds") {}

    // Chooses the item of the File menu as a user does and answers its file
    // dialog with answer (empty: Cancel).
    void Choose(int id, const std::string& answer) {
        QAction* action = frame->CommandAction(id);
        bool listed = false;
        for (QAction* a : frame->Menu(QStringLiteral("&File"))->actions()) listed = listed || a == action;
        ASSERT_TRUE(listed) << id;
        frame->UpdateCommandStates();
        ASSERT_TRUE(action->isEnabled()) << id;
        asked.clear();
        app.SetFileDialog([this, answer](const CQuenfelApp::FileDialogRequest& r) {
            asked.push_back(r);
            return QString::fromStdString(answer);
        });
        action->trigger();
        ASSERT_EQ(asked.size(), 1u);
    }
    // The settings a file holds, read into fresh defaults.
    static VRconfiguration Stored(const std::string& path) {
        VRconfiguration c;
        EXPECT_EQ(c.Load(path), 0) << path;
        return c;
    }
    static void WriteConfiguration(const std::string& path, int dragAction) {
        VRconfiguration c;
        c.DragAction = dragAction;
        c.RestoreFileNumber = 0;
        ASSERT_EQ(c.Save(path), 0);
    }
    void EndProgram() {
        app.ExitInstance();
        frame = nullptr;
    }

    std::vector<CQuenfelApp::FileDialogRequest> asked;
};

TEST_F(ConfigurationCommands, SaveUnderANewNameElsewhereThenLoadAnother) {
    const std::string data = theDefaultFolder;
    const std::string elsewhere = dir.Folder("elsewhere") + "/";

    // Save: the dialog starts on the current file; whatever folder the user
    // picks, the file goes to the data folder under the chosen name.
    theConfiguration.DragAction = 3;
    Choose(cmd::kSaveConfiguration, elsewhere + "night.cfg");
    EXPECT_TRUE(asked[0].save);
    EXPECT_EQ(asked[0].defaultExtension.toStdString(), "cfg");
    EXPECT_EQ(asked[0].initialFile.toStdString(), data + "default.cfg");
    EXPECT_EQ(theConfigName, "night");
    EXPECT_FALSE(std::filesystem::exists(elsewhere + "night.cfg"));
    EXPECT_EQ(Stored(data + "night.cfg").DragAction, 3);
    EXPECT_EQ(Stored(data + "night.cfg").RestoreFileNumber, 1) << "the open call window is remembered";

    // Load: a file outside the data folder counts by its name only; the
    // current settings are written to the current file first, the windows
    // close, and the loaded ones apply.
    theConfiguration.DragAction = 1;
    WriteConfiguration(data + "day.cfg", 2);
    WriteConfiguration(elsewhere + "day.cfg", 4);
    Choose(cmd::kLoadConfiguration, elsewhere + "day.cfg");
    EXPECT_FALSE(asked[0].save);
    EXPECT_EQ(asked[0].initialFile.toStdString(), data + "night.cfg");
    EXPECT_EQ(theConfigName, "day");
    EXPECT_EQ(theConfiguration.DragAction, 2) << "the data folder's file of that name";
    EXPECT_EQ(Stored(data + "night.cfg").DragAction, 1);
    qwtest::PumpUntil([&] { return frame->MdiArea()->subWindowList().isEmpty(); });
    EXPECT_TRUE(frame->MdiArea()->subWindowList().isEmpty()) << "the saved windows of \"day\" are none";
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    // Back to "night": its call window opens again on the same file.
    Choose(cmd::kLoadConfiguration, data + "night.cfg");
    EXPECT_EQ(theConfigName, "night");
    EXPECT_EQ(theConfiguration.DragAction, 1);
    ASSERT_TRUE(qwtest::PumpUntil([&] { return FindView(); }));
    EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(frame->CurrentCallViewFile(), file);

    // Cancel changes nothing.
    Choose(cmd::kLoadConfiguration, "");
    Choose(cmd::kSaveConfiguration, "");
    EXPECT_EQ(theConfigName, "night");

    EndProgram();
    EXPECT_EQ(Stored(data + "default.cfg").LastConfig, data + "night.cfg") << "the next start takes \"night\"";
    EXPECT_EQ(Stored(data + "day.cfg").DragAction, 2) << "what \"day\" held, written back on leaving it";
}

TEST_F(ConfigurationCommands, FailedLoadKeepsTheNameAndTheSettingsGoBackToTheirFile) {
    const std::string data = theDefaultFolder;
    theConfiguration.DragAction = 3;
    Choose(cmd::kSaveConfiguration, data + "night.cfg");
    ASSERT_EQ(theConfigName, "night");

    // Only in another folder, not in the data folder: refused.
    theConfiguration.DragAction = 4;
    const std::string stray = dir.Folder("elsewhere") + "/stray.cfg";
    WriteConfiguration(stray, 2);
    Choose(cmd::kLoadConfiguration, stray);
    EXPECT_EQ(theConfigName, "night");
    EXPECT_EQ(theConfigFolder, data);
    EXPECT_EQ(theConfiguration.DragAction, 4) << "nothing was loaded";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Cannot load the configuration \"stray\""), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("\"night\" stays"), std::string::npos) << boxes[0];
    EXPECT_FALSE(frame->MdiArea()->subWindowList().isEmpty()) << "the windows stay open";

    // At exit the settings in memory go to "night", and the next start
    // returns to it, not to "default".
    EndProgram();
    EXPECT_EQ(Stored(data + "night.cfg").DragAction, 4);
    EXPECT_EQ(Stored(data + "default.cfg").LastConfig, data + "night.cfg");
}

}  // namespace
