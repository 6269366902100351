#pragma once
// "Choose field": picks one column name of a list file. Set fields (the
// names, each followed by a tab) and, where there is one, chosen as the
// preset; run exec(); on 1 (OK) read chosen, "" for "<none>". UI thread only.
#include <QDialog>
#include <QString>

class QListWidget;

class DlgFieldChoice : public QDialog {
    Q_OBJECT
public:
    explicit DlgFieldChoice(QWidget* parent = nullptr);

    // Fills the list: "<none>" first, then every non-empty name in order;
    // the name equal to chosen is selected, "<none>" otherwise. Runs on
    // the first show; tests may call it directly.
    void OnInitDialog();

    QListWidget* List() const { return list_; }

    QString fields;
    QString chosen;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QListWidget* list_;
    bool initialised_ = false;
};
