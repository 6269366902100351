#pragma once
// The document of the zero-crossing windows. It holds no data (the view and
// its painter own the loaded recording): only the path it was opened for and
// the frames that show it. Closing the document closes its frames, which
// store their views' states as they go. The document deletes itself once
// its last frame has gone. UI thread only.
#include <QObject>
#include <QPointer>
#include <QVector>

#include <string>

class QuenfelFrame;

class VRDoc : public QObject {
    Q_OBJECT
public:
    explicit VRDoc(const std::string& path = std::string(), QObject* parent = nullptr);
    ~VRDoc() override;

    const std::string& GetPathName() const { return path_; }
    void SetPathName(const std::string& path) { path_ = path; }

    // Follows the frame; when its last frame goes, the document goes too.
    void AddFrame(QuenfelFrame* frame);
    int FrameCount() const;

    // Closes every frame (and with them the views), then the document.
    Q_INVOKABLE void OnCloseDocument();

private:
    void FrameGone(QuenfelFrame* frame);

    std::string path_;
    QVector<QPointer<QuenfelFrame>> frames_;
    bool closing_ = false;
};
