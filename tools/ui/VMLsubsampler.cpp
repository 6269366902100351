/*
 * Lets the user pick a measure file and copies a limited number of its records into another.
 * Loading stores just the path, in input_ and in the settings, and reads nothing. The copy runs
 * inside OnRun itself, so the dialog waits for it and the stop button is hidden. The record limit
 * returns to the settings when the dialog is destroyed.
 */
#include "tools/ui/VMLsubsampler.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"
#include "core/VRconfiguration.h"
#include "platform/ui/MessageBox.h"
#include "tools/VmlSubsampling.h"

namespace {

const QString kFilter = QStringLiteral("Vireta Measure Files (*_VML.txt)");

}  // namespace

VMLsubsampler::VMLsubsampler(QWidget* parent) : FolderJobDlg(parent) {
    setWindowTitle(QStringLiteral("Subsample VML file"));
    load_ = new QPushButton(QStringLiteral("Load VML"));
    load_->setAutoDefault(false);
    Body()->addWidget(load_);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Records per folder")));
    records_ = new QSpinBox;
    // The range must come before the value: a QSpinBox ends at 99 by default, so a stored limit of
    // 500 would be cut to 99.
    records_->setRange(0, 2147483647);
    records_->setValue(theConfiguration.VMLsubsamplerMax);
    row->addWidget(records_);
    Body()->addLayout(row);
    StopButton()->hide();
    // Starts from the remembered path, so Run can work without a new Load.
    input_ = theConfiguration.VMLsubsamplerPath;
    SetStatus(QStringLiteral("Ready\n\n1) Load desired VML file\n2) Choose records per folder\n3) Click Run"));
    connect(load_, &QPushButton::clicked, this, &VMLsubsampler::OnLoad);
}

VMLsubsampler::~VMLsubsampler() {
    StopWorker();
    theConfiguration.VMLsubsamplerMax = records_->value();
}

void VMLsubsampler::RegisterCommand() {
    MainWindowTools::Register({{.first = cmd::kSubsampleVml, .text = "Subsample VML file", .menu = "&Tools"}, 180, [] {
                                   VMLsubsampler dlg;
                                   dlg.exec();
                               }});
}

void VMLsubsampler::OnLoad() {
    const std::string initial = theConfiguration.VMLsubsamplerPath;
    const QString chosen = ChoosePath(this, false, initial.empty() ? QStringLiteral("/") : Shown(initial), kFilter);
    // Cancelling keeps the earlier input.
    if (chosen.isEmpty()) return;
    input_ = Bytes(chosen);
    theConfiguration.VMLsubsamplerPath = input_;
}

void VMLsubsampler::OnRun() {
    if (input_.empty()) return;
    const QString out = ChoosePath(this, true, Shown(theConfiguration.VMLsubsamplerOutPath), kFilter);
    if (out.isEmpty()) return;
    VmlSubsampling::Counts counts;
    const int r = VmlSubsampling::Run(input_, Bytes(out), records_->value(), &counts);
    // -1, -2 and 1 each have their own message; another result leaves the status text as it was.
    if (r == -1)
        platform::ShowMessageBox(this, QStringLiteral("The output file cannot be the input file"),
                                 platform::BoxIcon::Warning);
    else if (r == -2)
        platform::ShowMessageBox(this, QStringLiteral("Cannot write ") + out, platform::BoxIcon::Warning);
    else if (r == 1)
        SetStatus(QStringLiteral("%1 of %2 records copied from %3 folders")
                      .arg(counts.copied)
                      .arg(counts.records)
                      .arg(counts.folders));
}
