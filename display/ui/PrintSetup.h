#pragma once
// The program's printer: the printer and page chosen in Print Setup (File
// menu) or in a window's print dialog are where every later print starts,
// whichever window prints. Made on first use at 300 dots per inch, landscape;
// it goes with the QApplication. UI thread only.
class QPrinter;
class QWidget;

QPrinter& ProgramPrinter();

// The page set-up dialog on the program's printer, modal. True on OK.
bool RunPrintSetup(QWidget* parent);
