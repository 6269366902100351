#pragma once
// The temperature and humidity graph window: a logger text file, or the
// readings being logged, as dots against time - humidity in the upper band,
// temperature in the lower. The view owns the engine (TRHpainter), which
// reads, measures and draws on its worker; the view turns commands, keys,
// the scroll bar and mouse drags into engine commands and shows the
// engine's events. It also owns the logger dialog from which logging runs.
//
// Commands: the channel, scroll, range, revert, time-scale and Options
// commands of the graph (Commands()); '[' and ']' open the previous and
// next "*.txt" file of the folder; Enter stops the drawing in progress; a
// drag in a band zooms into the dragged rectangle when DragAction is 1.
//
// UI thread only.
#include <QEvent>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/ui/CommandTarget.h"
#include "devices/TRHgraphLayout.h"
#include "devices/TRHgraphSettings.h"
#include "devices/TRHpainterEvent.h"
#include "display/CommandTable.h"
#include "platform/ui/TypedMessage.h"

class DocTemplateRegistry;
class QScrollBar;
class TRHLogger;
class TRHpainter;

class TRHgraphView : public QWidget, public CommandTarget {
    Q_OBJECT
public:
    // An empty path opens an empty graph (for logging).
    explicit TRHgraphView(const QString& path, QWidget* parent = nullptr);
    ~TRHgraphView() override;

    // Registers the graph windows' document kind (template 106) before the
    // application starts.
    static void RegisterTemplate(DocTemplateRegistry& templates);
    static const CommandTable<TRHgraphView>& Commands();

    bool OnCommand(int commandId) override;
    bool OnUpdateCommand(int commandId, QAction* action) override;

    TRHLogger* Logger() const { return logger_; }
    QScrollBar* ScrollBar() const { return scrollBar_; }
    QWidget* Canvas() const { return canvas_; }
    const QString& Path() const { return path_; }
    const TRHgraphSettings& Settings() const { return settings_; }
    const TRHgraphLayout& Layout() const { return layout_; }
    // The last image the engine presented.
    const QImage& Image() const { return image_; }
    // The displayed range the engine reported last.
    VRT64 ShownStart() const { return shownStart_; }
    VRT64 ShownEnd() const { return shownEnd_; }
    int DrawsDone() const { return drawsDone_; }
    // Period of the sampling timer for a TRHSampleRateNum value, seconds.
    static int SamplingSeconds(int index);
    // The instant of the sampling grid the timer is armed for while logging.
    VRT64 NextCycle() const { return nextCycle_; }

    // Canvas events, forwarded by the canvas.
    void CanvasResized(int width, int height);
    void CanvasMouse(QEvent::Type type, QPoint at);
    void CanvasKey(int key);

protected:
    void focusInEvent(QFocusEvent* e) override;
    // The frame takes its stored rectangle when first shown and stores it
    // again when it closes; the logger dialog's rectangle is kept likewise.
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // The main window's kGraphDotSize (the dot size setting changed).
    void customEvent(QEvent* e) override;

private:
    friend struct TRHgraphViewRows;
    void OnEngineEvent(const TRHpainterEvent& e);
    void Exec(int posted, const char* failText);
    void PostInit(bool redraw, const char* failText);
    void StatusText(const std::string& text, platform::MessageCode<const char*> pane);
    void StartLogging();
    void ArmSamplingTimer(const VRT64& after);
    void StopLogging();
    void OpenNeighbour(int step);
    void BuildFileList();
    void Scrolled(int action);
    void ZoomTo(const QRect& rect);
    void Revert();
    void VertMag();
    double SecondsPerPixel() const;
    void StorePlacement();
    void PlaceLogger();

    bool placed_ = false;
    bool placementStored_ = false;
    bool loggerPlaced_ = false;
    std::unique_ptr<TRHpainter> painter_;
    TRHLogger* logger_ = nullptr;
    QWidget* canvas_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    QTimer samplingTimer_;
    VRT64 nextCycle_;
    QImage image_;

    TRHgraphSettings settings_;
    TRHgraphLayout layout_;
    VRT64 fileFirst_;
    VRT64 fileLast_;
    VRT64 shownStart_;
    VRT64 shownEnd_;
    int drawsDone_ = 0;

    bool dragging_ = false;
    bool dragInTemperature_ = false;
    QPoint anchor_;
    QPoint current_;
    QRect rubber_;

    bool timeSaved_ = false;
    VRT64 savedStart_;
    double savedSecondsPerPixel_ = 1.0;
    bool temperatureSaved_ = false;
    double savedTmin_ = 0, savedTmax_ = 0;
    bool humiditySaved_ = false;
    double savedRHmin_ = 0, savedRHmax_ = 0;

    QString path_;
    QString folder_;
    QStringList files_;
    int fileIndex_ = -1;

    friend class TRHgraphCanvas;
};
