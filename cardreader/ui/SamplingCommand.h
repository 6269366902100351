#pragma once
// The main dialog's "Sampling" button: checks that the chosen card data file
// may take a strategy, runs the "Sampling Strategy Wizard" on a copy of the
// dialog's strategy and, on Finish, writes the tables on the dialog's worker
// and then the check file "SamplingTableCheck.txt" into a folder the user
// picks. Cancel writes nothing. UI thread only.
#include <QString>
#include <functional>

class CPontrixDlg;
class SampStratSheet;

namespace SamplingCommand {

// Connects the button and marks the operation available.
void Install(CPontrixDlg& dlg);
// The button's work.
void OnSampling(CPontrixDlg& dlg);

// Test seams (an empty function restores the real dialog): `wizard` runs
// the sheet in place of its modal exec() and returns its result; `folder`
// stands for the folder chooser (start folder in, chosen folder or empty
// text for Cancel out).
void SetWizardRunnerForTesting(std::function<int(SampStratSheet&)> wizard);
void SetFolderChooserForTesting(std::function<QString(const QString& start)> folder);

}  // namespace SamplingCommand
