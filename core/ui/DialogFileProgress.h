#pragma once
// "Please Wait ...." window showing the name of the file being processed.
// No window until Create. UI thread only.
#include <QDialog>
#include <QString>

class QListWidget;

class DialogFileProgress : public QDialog {
    Q_OBJECT
public:
    explicit DialogFileProgress(QWidget* parent = nullptr);

    // Builds and shows the modeless window.
    void Create();
    // Shows text as the list's only line and repaints at once, so that it
    // shows while the caller keeps the UI thread busy.
    void ShowText(const QString& text);

    QListWidget* List() const { return list_; }

private:
    QListWidget* list_ = nullptr;
};
