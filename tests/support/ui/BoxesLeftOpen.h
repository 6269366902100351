#pragma once
// A whole program in a child process (EndSignalChild.h) whose user is away:
// every message box it shows is a real modal box in its own event loop that
// nobody answers. Each box is named on the child's output ("box: " and its
// text's first line) and says the child is ready for the signal.
//
// Header only: it uses the message-box seam of the window library, which
// only the window tests link.
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

#include "platform/ui/MessageBox.h"
#include "tests/support/ui/EndSignalChild.h"

namespace qwtest {

class BoxesLeftOpen {
public:
    BoxesLeftOpen()
        : guard_([](const platform::MessageBoxRequest& r) {
              std::printf("box: %s\n", qPrintable(r.text.section(QLatin1Char('\n'), 0, 0)));
              std::fflush(stdout);
              QMessageBox box(r.parent);
              box.setText(r.text);
              QTimer::singleShot(0, &box, [] { SayEndSignalChildReady(); });
              box.exec();
              return int(platform::IDCANCEL);
          }) {}

private:
    platform::MessageBoxAnswerGuard guard_;
};

}  // namespace qwtest
