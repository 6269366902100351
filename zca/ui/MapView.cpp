/*
 * Shows one activity map and leads from a click on it to the ZCA file of its night. The
 * constructor, Step and OpenHere load a map through LoadMap; the latter two then rename the
 * document and ask for a repaint. Each paint runs DrawMap, which takes the gains from the sliders,
 * has LayOut place bars and sliders if laidOut_ was cleared, and reads the visible cells from the
 * file. It leaves visible_ and imageArea_ behind, from which mousePressEvent works out the clicked
 * row, so a click is judged by the last paint.
 */
#include "zca/ui/MapView.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "app/ui/CQuenfelApp.h"
#include "app/ui/DocTemplateRegistry.h"
#include "app/ui/MainWindowTools.h"
#include "core/VRconfiguration.h"
#include "display/ui/CallViewCommandIds.h"
#include "display/ui/CommandActions.h"
#include "display/ui/ViretaCode.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"
#include "zca/ui/MapFrame.h"

namespace {

// A static inside a function is built at first use, so the setter works however early it is
// called.
MapView::ZcaOpener& Opener() {
    static MapView::ZcaOpener opener;
    return opener;
}

MapView::MapChooser& Chooser() {
    static MapView::MapChooser chooser;
    return chooser;
}

std::string Local(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString FromLocal(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The constructor's read and the destructor's write both go through this mapping, so a slider gets
// back the setting it stored.
int32_t* SliderSetting(int i) {
    switch (i) {
    case 0: return &theConfiguration.MapSliderR;
    case 1: return &theConfiguration.MapSliderG;
    default: return &theConfiguration.MapSliderB;
    }
}

struct MapViewRows {
    static void OpenHere(MapView& v, int) { v.OpenHere(); }
};

}  // namespace

void MapView::SetZcaOpener(ZcaOpener opener) { Opener() = std::move(opener); }
void MapView::SetMapChooser(MapChooser chooser) { Chooser() = std::move(chooser); }

void MapView::RegisterTemplate(DocTemplateRegistry& templates) {
    templates.Register(205, [](const QString& path) -> QWidget* { return Create(path); });
}

// Probes the header before a view exists, so that a bad file gives null and no window; the
// constructor then reads it again through LoadMap. An empty path skips the probe and gives a view
// without a map.
MapView* MapView::Create(const QString& path) {
    if (!path.isEmpty()) {
        MapFile probe;
        probe.SetPath(Local(path));
        if (probe.OpenRead() != 1) {
            platform::ShowMessageBox(MainWindow::Widget(), QString::fromStdString(probe.GetErrorText()),
                                     platform::BoxIcon::Warning);
            return nullptr;
        }
    }
    return new MapView(path);
}

const CommandTable<MapView>& MapView::Commands() {
    using Row = CommandRow<MapView>;
    static const Row rows[] = {
        {{.first = cmd::kOpenHere, .text = "Open &here\tShift+l", .keys = "Shift+L", .menu = "&File"},
         MapViewRows::OpenHere},
    };
    static const CommandTable<MapView> table(rows);
    return table;
}

bool MapView::OnCommand(int id) {
    const auto* row = Commands().Handler(id);
    if (!row) return false;
    row->run(*this, id);
    return true;
}

bool MapView::OnUpdateCommand(int id, QAction* action) {
    if (!Commands().Handler(id)) return false;
    ViewCmdUI ui(id);
    // Enabled even when no map is loaded, since OpenHere does not need one.
    ui.Enable(true);
    CommandActions::ApplyState(action, ui);
    return true;
}

MapView::MapView(const QString& path, QWidget* parent) : QWidget(parent), doc_(path) {
    // Closing the view deletes it, and so runs the destructor that stores the slider positions.
    setAttribute(Qt::WA_DeleteOnClose);
    // Qt clears no background before a paint, so DrawMap has to cover the whole widget, which its
    // filled image does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(200, 150);
    for (int i = 0; i < 3; ++i) {
        auto* s = new QSlider(Qt::Vertical, this);
        s->setObjectName(QString::number(125 + i));
        s->setTickPosition(QSlider::NoTicks);
        s->setRange(0, 16000);
        s->setValue(std::clamp(*SliderSetting(i), 0, 16000));
        // Without focus on the sliders, the keys "[" and "]" still reach the view after a slider
        // was dragged.
        s->setFocusPolicy(Qt::NoFocus);
        s->hide();
        // The colours change when the slider is released (or moved by keys).
        connect(s, &QSlider::sliderReleased, this, [this] { update(); });
        connect(s, &QSlider::valueChanged, this, [this, s] {
            if (!s->isSliderDown()) update();
        });
        sliders_[i] = s;
    }
    hBar_ = new QScrollBar(Qt::Horizontal, this);
    vBar_ = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* bar : {hBar_, vBar_}) {
        bar->hide();
        bar->setFocusPolicy(Qt::NoFocus);
        connect(bar, &QScrollBar::valueChanged, this, [this] { Scrolled(); });
    }
    auto* openHere = new QAction(QStringLiteral("Open &here"), this);
    openHere->setShortcut(QKeySequence(QStringLiteral("Shift+L")));
    // Ties Shift+L to the map view that has the focus, so the same shortcut in several open map
    // windows is not ambiguous.
    openHere->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(openHere, &QAction::triggered, this, [this] { OpenHere(); });
    addAction(openHere);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    if (!path.isEmpty()) LoadMap(path);
}

// The sliders are child widgets, deleted by the base destructor after this body, so they can still
// be read here. With several map windows, the one destroyed last decides the stored positions.
MapView::~MapView() {
    for (int i = 0; i < 3; ++i) *SliderSetting(i) = sliders_[i]->value();
    theConfiguration.MapMag = 1;
}

bool MapView::LoadMap(const QString& path) {
    // A separate probe reads the header first, so a file that fails leaves map_, the folder list
    // and the settings as they were.
    MapFile probe;
    probe.SetPath(Local(path));
    if (probe.OpenRead() != 1) {
        platform::ShowMessageBox(this, QString::fromStdString(probe.GetErrorText()), platform::BoxIcon::Warning);
        return false;
    }
    probe.CloseRead();
    const QFileInfo info(path);
    const QString folder = info.absolutePath() + QLatin1Char('/');
    if (folder != listFolder_) {
        listFolder_ = folder;
        list_.clear();
        const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        // Names are compared in their encoded form, so "Z.vrm" comes before "a.vrm".
        std::vector<QByteArray> chosen;
        for (const QString& n : names)
            if (n.endsWith(QStringLiteral(".vrm"), Qt::CaseInsensitive)) chosen.push_back(QFile::encodeName(n));
        std::sort(chosen.begin(), chosen.end());  // byte order
        for (const QByteArray& n : chosen) list_.push_back(QFile::decodeName(n));
        const int at = int(list_.indexOf(info.fileName()));
        if (at >= 0) index_ = at;
    }
    map_.CloseRead();
    map_.SetPath(Local(path));
    // Opened just to fetch the header: LayOut and mousePressEvent use its counts and axis while
    // the file is closed.
    map_.OpenRead();
    map_.CloseRead();
    theConfiguration.PathLatestMap = Local(path);
    // The new map may have other row and column counts, so the bars and the image area must be
    // worked out again. Repainting is left to the caller.
    laidOut_ = false;
    return true;
}

void MapView::OpenHere() {
    const QString initial = FromLocal(theConfiguration.PathLatestMap);
    const QString chosen =
        Chooser() ? Chooser()(initial)
                  : QFileDialog::getOpenFileName(this, QString(), initial, QStringLiteral("Vireta Map Files (*.vrm)"));
    if (chosen.isEmpty() || !LoadMap(chosen)) return;
    doc_.SetPathName(chosen, this);
    update();
}

void MapView::Step(int delta) {
    const int next = index_ + delta;
    // Stepping ends at the first and last map of the list, without wrapping round.
    if (list_.isEmpty() || next < 0 || next >= list_.size()) return;
    const QString name = listFolder_ + list_[next];
    const int old = index_;
    index_ = next;
    if (!LoadMap(name)) {
        // The old map is still shown, so index_ must point to it again.
        index_ = old;
        return;
    }
    doc_.SetPathName(name, this);
    update();
}

void MapView::keyPressEvent(QKeyEvent* e) {
    // Compares the typed text and not a key code, so the brackets work wherever the keyboard
    // layout puts them.
    if (e->text() == QStringLiteral("["))
        Step(-1);
    else if (e->text() == QStringLiteral("]"))
        Step(+1);
    else
        QWidget::keyPressEvent(e);
}

void MapView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    laidOut_ = false;
}

void MapView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The MDI window becomes the parent only after construction, so the frame is attached here and
    // not in the constructor.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) MapFrame::Attach(sub);
}

void MapView::Scrolled() { update(); }

// Places the image area, scroll bars and sliders for the current window size and map counts.
// DrawMap calls it during a paint, so it must not trigger signals that ask for another one.
void MapView::LayOut() {
    if (laidOut_) return;
    QFont font(QStringLiteral("Courier"));
    font.setPixelSize(9);
    font.setStyleHint(QFont::TypeWriter);
    const QFontMetrics fm(font);
    int w = fm.horizontalAdvance(QStringLiteral("000k")) / 4, h = fm.height();
    if (w <= 0 || h <= 0) {
        h = 16;
        w = 8;
    }
    const int rows = map_.GetRowCount(), columns = map_.GetColumnCount();
    const int barH = hBar_->sizeHint().height(), barW = vBar_->sizeHint().width();
    bool needH = false, needV = false;
    int L = 0, T = 0, R = 0, B = 0;
    // Showing a bar narrows the client area, which may call for the other.
    for (int pass = 0; pass < 3; ++pass) {
        // A bar only takes space away, so a need once found stays. At worst the first pass adds
        // one bar, the second the other, and the third computes the area with both.
        client_ = QRect(0, 0, width() - (needV ? barW : 0), height() - (needH ? barH : 0));
        L = client_.left() + 4 * w + 8;
        T = client_.top();
        // Leaves 96 pixels for the three sliders of 32 each that are placed from R + 1 on.
        R = client_.left() + client_.width() - 96;
        B = client_.top() + client_.height() - (h + 8);
        // Both edges are inclusive: with R - L = 600 the area shows 601 rows, so a map of 601
        // needs no bar and one of 602 does.
        const bool h2 = rows > 0 && R - L<rows - 1, v2 = columns> 0 && B - T < columns - 1;
        if (h2 == needH && v2 == needV) break;
        needH = h2;
        needV = v2;
    }
    auto setUp = [](QScrollBar* bar, bool need, int count, int extent) {
        if (!need) {
            bar->hide();
            // Changing the range can move the bar's value; the blocker keeps that from reaching
            // Scrolled and asking for a repaint.
            QSignalBlocker block(bar);
            bar->setRange(0, 0);
            return;
        }
        // At the greatest position the last row falls on the area's edge: 1440 rows with an extent
        // of 600 give 839, and 839 + 600 = 1439. The step is then 10 and the page 100.
        const int most = (count - 1) - extent;
        const int step = std::max(10, most / 100);
        QSignalBlocker block(bar);
        bar->setRange(0, most);
        bar->setSingleStep(step);
        bar->setPageStep(10 * step);
        bar->show();
    };
    setUp(hBar_, needH, rows, R - L);
    setUp(vBar_, needV, columns, B - T);
    // A map smaller than the space shrinks the area to its own size, so the sliders move up beside
    // it and clicks past the map miss the image area.
    if (!needH && rows > 0) R = L + rows - 1;
    if (!needV && columns > 0) B = T + columns - 1;
    imageArea_ = QRect(QPoint(L, T), QPoint(R, B));
    if (needH) hBar_->setGeometry(0, height() - barH, width() - (needV ? barW : 0), barH);
    if (needV) vBar_->setGeometry(width() - barW, 0, barW, height() - (needH ? barH : 0));
    for (int i = 0; i < 3; ++i)
        sliders_[i]->setGeometry(R + 1 + 32 * i, client_.top() + 16, 32, std::max(0, B - (client_.top() + 16)));
    laidOut_ = true;
}

QRgb MapView::CellColour(int cellType, const uint8_t* bytes, int i) const {
    const double v = double(MapFile::CellValue(cellType, bytes, i));
    // A constant map has no range: every cell lies at the smallest value.
    const double x = largest_ != smallest_ ? (v - smallest_) / (largest_ - smallest_) : 0.0;
    int c[3];
    // A smaller gain value lifts weak cells: x = 0.1 gives 25 at gain 1 but 253 at gain 0.0001.
    // The gain stays above 0, so x = 0 divides without trouble and gives black.
    for (int k = 0; k < 3; ++k) c[k] = int(255.0 * x / std::sqrt(gain_[k] + x * x)) & 0xFF;
    return qRgb(c[0], c[1], c[2]);
}

void MapView::DrawMap() {
    // Position 0 gives 1, 2000 gives 0.01 and the end of the slider, 16000, gives 1e-16.
    for (int i = 0; i < 3; ++i) gain_[i] = std::pow(10.0, -sliders_[i]->value() / 1000.0);
    previousClient_ = client_;
    // Must come before the bars' values and imageArea_ are read below, as it may change both.
    LayOut();
    image_ = QImage(size(), QImage::Format_RGB32);
    image_.fill(palette().color(QPalette::Window));
    // With no map, or one that no longer opens, the window shows just the background.
    if (map_.GetPath().empty() || map_.OpenRead() != 1) return;
    const int type = map_.GetCellType();
    if (MapFile::CellWidth(type) == 0) {
        map_.CloseRead();
        return;
    }
    const bool isUnsigned = type == MapFile::U8 || type == MapFile::U16 || type == MapFile::U32;
    // Extremes of unsigned maps are taken as unsigned 32-bit numbers, so a returned -1 counts as
    // 4294967295 and not as the smallest value.
    smallest_ = isUnsigned ? double(uint32_t(map_.GetMinimum())) : double(map_.GetMinimum());
    largest_ = isUnsigned ? double(uint32_t(map_.GetMaximum())) : double(map_.GetMaximum());
    const int rows = map_.GetRowCount(), columns = map_.GetColumnCount();
    const int L = imageArea_.left(), T = imageArea_.top();
    // W and H are one less than the pixel counts, so adding them to the first row or column gives
    // the last one shown, inclusive.
    const int W = imageArea_.right() - L, H = imageArea_.bottom() - T;
    visible_.setLeft(hBar_->isVisible() ? hBar_->value() : 0);
    visible_.setTop(vBar_->isVisible() ? vBar_->value() : 0);
    visible_.setRight(std::min(rows - 1, visible_.left() + W));
    visible_.setBottom(std::min(columns - 1, visible_.top() + H));
    const int cells = visible_.bottom() - visible_.top() + 1;
    if (rows > 0 && cells > 0) {
        // Holds the visible cells of one map row, which become one pixel column; it is reused for
        // each row.
        std::vector<uint8_t> buffer(size_t(cells) * size_t(MapFile::CellWidth(type)));
        for (int r = visible_.left(); r <= visible_.right(); ++r) {
            const int x = L + (r - visible_.left());
            if (x < 0 || x >= image_.width()) continue;
            // A row that can no longer be read stays in the background colour.
            if (map_.ReadCells(type, buffer.data(), r, visible_.top(), visible_.bottom()) != 1) continue;
            // Only the cells read: a map lower than the image ends above its bottom.
            for (int i = 0; i < cells && T + i < image_.height(); ++i)
                if (T + i >= 0) image_.setPixel(x, T + i, CellColour(type, buffer.data(), i));
        }
    }
    map_.CloseRead();
    // The sliders stay hidden until a map has been opened and drawn for the first time.
    if (!painted_) {
        painted_ = true;
        for (QSlider* s : sliders_) s->show();
    }
}

void MapView::paintEvent(QPaintEvent*) {
    // The whole image is rebuilt whatever part needs painting, so gains, scrolling and a new map
    // take effect with a plain update().
    DrawMap();
    ++paints_;
    QPainter p(this);
    p.drawImage(0, 0, image_);
}

void MapView::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    const int rows = map_.GetRowCount();
    if (e->button() != Qt::LeftButton || !imageArea_.contains(at) || rows <= 0 || map_.GetPath().empty()) {
        QWidget::mousePressEvent(e);
        return;
    }
    // The inverse of DrawMap's x = L + (r - visible_.left()).
    const int row = visible_.left() + at.x() - imageArea_.left();
    if (row >= rows) return;  // right of a map narrower than the image area
    // A map of one row has no span: its row stands for the start.
    const double fraction = rows > 1 ? double(row) / double(rows - 1) : 0.0;
    const auto& axis = map_.GetAxis(MapFile::RowAxis);
    VRT64 time;
    time.Interpolate(axis.start, axis.end, fraction);
    const std::string zca = ZcaPathFor(FromLocal(map_.GetPath()));
    if (Opener()) {
        Opener()(zca, time);
        return;
    }
    // The current ZCA window opens the night's file and shows the clicked
    // time; without one, the file first opens in a new ZCA window.
    QWidget* main = MainWindow::Widget();
    if (!main || !theApp) return;
    // The path and, below, the time are passed as pointers to locals, so a receiver must not keep
    // them after this handler returns.
    if (!platform::Send(main, msgVireta, ViretaCode::kMapZcaFile, zca.c_str())) {
        if (!theApp->OpenDocumentFile(FromLocal(zca))) return;
        if (!platform::Send(main, msgVireta, ViretaCode::kMapZcaFile, zca.c_str())) return;
    }
    platform::Send(main, msgVireta, ViretaCode::kMapTime, &time);
}

// For "site_20_freqnight.vrm" the base becomes "SITE_20_FREQNIGHT", is cut to "SITE_20" and gives
// "SITE_20.zca"; if the folder holds "site_20.zca", that name is returned. Upper-casing comes
// first so that the suffix is found in any case.
std::string MapView::ZcaPathFor(const QString& mapPath) {
    const QFileInfo info(mapPath);
    std::string base = Local(info.completeBaseName());
    // The cast matters for non-ASCII bytes: toupper is undefined for negative values other than
    // EOF.
    for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (const size_t cut = base.find("_FREQNIGHT"); cut != std::string::npos) base.resize(cut);
    const QString name = FromLocal(base + ".zca");
    QString folder = info.path();
    // A root folder already ends in a slash and must not get a second one.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    // The name was made without regard to case; the folder may hold it in
    // another case.
    const QStringList entries = QDir(folder).entryList(QDir::Files);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return Local(folder + e);
    // With no match the made-up name is returned even though no such file was found; opening it is
    // left to the caller.
    return Local(folder + name);
}
