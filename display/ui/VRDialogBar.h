#pragma once
// Base of the program's dialog bars (the measures bar, the header bar, the
// species-list bar, the channel bar, the unattended-supervisor panel): a
// panel of controls that runs an initialisation hook right after it is
// created. UI thread only.
#include <QString>
#include <QWidget>

class VRDialogBar : public QWidget {
    Q_OBJECT
public:
    explicit VRDialogBar(QWidget* parent = nullptr);
    ~VRDialogBar() override;

    // Creates the bar for template id (named after the id). 1 when creation
    // and OnInitBar both succeed, else 0.
    int Create(QWidget* parent, int templateId, unsigned style, int controlId);
    int Create(QWidget* parent, const QString& templateName, unsigned style, int controlId);

    // After creation; the base moves the members into the controls and
    // returns 1. Derived bars build or fill their controls here.
    virtual int OnInitBar();

    // Moves values between members and controls: into the controls when
    // saveAndValidate is false, back into the members when true. False when
    // a control holds an invalid value. Nothing to move in the base.
    virtual bool UpdateData(bool saveAndValidate);

    int ControlId() const { return controlId_; }
    unsigned Style() const { return style_; }

private:
    int controlId_ = 0;
    unsigned style_ = 0;
};
