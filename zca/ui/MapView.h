#pragma once
// The activity map window's view: the map (MapFile) as an image of one pixel
// per cell, map rows from left to right and map columns from top to bottom,
// coloured through three gain sliders (red, green, blue; position p gives
// gain 10^(-p / 1000)). Scroll bars appear when the map is larger than the
// image area. "[" and "]" step to the previous and next map of the folder;
// Open here (35859, Shift+L) loads a chosen map into this window. A click on
// the image asks for the ZCA file the map was made from at the time of the
// clicked row (see SetZcaOpener).
//
// The map file is reopened for every paint; only the header is held.
// A file whose header is damaged is refused with a message. UI thread only.
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/ui/CommandTarget.h"
#include "core/VRT64.h"
#include "display/CommandTable.h"
#include "zca/MapFile.h"
#include "zca/ui/MapDoc.h"

class DocTemplateRegistry;
class QScrollBar;
class QSlider;

class MapView : public QWidget, public CommandTarget {
    Q_OBJECT
public:
    // What a click on the map does with the night's ZCA file and the
    // clicked time. Unset (the program), the main window has the current
    // ZCA window open the file and show the time, opening a ZCA window
    // first when there is none; tests set their own.
    using ZcaOpener = std::function<void(const std::string& zcaPath, const VRT64& time)>;
    static void SetZcaOpener(ZcaOpener opener);
    // Chooses the map for Open here (initial file name given); an empty
    // result cancels. Null: the platform's file dialog.
    using MapChooser = std::function<QString(const QString& initialFile)>;
    static void SetMapChooser(MapChooser chooser);

    // Registers the activity map document kind (template 205).
    static void RegisterTemplate(DocTemplateRegistry& templates);
    // A view of the map at path, or null after telling the user why the
    // file cannot be shown.
    static MapView* Create(const QString& path);

    explicit MapView(const QString& path, QWidget* parent = nullptr);
    ~MapView() override;

    static const CommandTable<MapView>& Commands();
    bool OnCommand(int commandId) override;
    bool OnUpdateCommand(int commandId, QAction* action) override;

    // Loads the header of the map at path and makes it the shown map; the
    // folder list is rebuilt when the folder differs from the list's.
    // False (and the previous map stays) when the header cannot be read.
    bool LoadMap(const QString& path);
    void OpenHere();

    // The colour of cell i of bytes read from a map of the type,
    // with the shown map's extremes and the gains.
    QRgb CellColour(int cellType, const uint8_t* bytes, int i) const;

    // The ZCA file a map was made from: folder + upper-cased base name cut
    // before "_FREQNIGHT" + ".zca"; a file of the folder whose name matches
    // that without regard to case is taken in its place.
    static std::string ZcaPathFor(const QString& mapPath);

    const MapDoc& Document() const { return doc_; }
    const MapFile& Map() const { return map_; }
    const QImage& Image() const { return image_; }
    QRect ImageArea() const { return imageArea_; }
    QRect VisiblePart() const { return visible_; }
    QScrollBar* HorizontalBar() const { return hBar_; }
    QScrollBar* VerticalBar() const { return vBar_; }
    QSlider* Slider(int i) const { return sliders_[i]; }
    int Paints() const { return paints_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void LayOut();
    void DrawMap();
    void Step(int delta);
    void Scrolled();

    MapDoc doc_;
    MapFile map_;
    bool laidOut_ = false;
    bool painted_ = false;
    int index_ = 0;
    QString listFolder_;
    QStringList list_;
    double gain_[3] = {1, 1, 1};
    QSlider* sliders_[3] = {};
    QScrollBar* hBar_ = nullptr;
    QScrollBar* vBar_ = nullptr;
    double smallest_ = 0, largest_ = 0;
    QRect visible_;    // left = first row shown, top = first column shown
    QRect imageArea_;  // in window pixels
    QRect previousClient_;
    QRect client_;
    QImage image_;  // the whole window as last drawn
    int paints_ = 0;
};
