#pragma once
// The document of a ZCA window. It reads and writes nothing: the view's
// painter reads the file, the document keeps the path it was opened for,
// the frames that show it (closing it closes them) and a pointer to its view,
// set by the view's first update. UI thread only.
#include <QPointer>

#include "display/ui/VRDoc.h"
#include "filtering/VRfilter.h"

class ZCAview;

class ZCAdoc : public VRDoc {
    Q_OBJECT
public:
    explicit ZCAdoc(const std::string& path = std::string(), QObject* parent = nullptr);
    ~ZCAdoc() override;

    void SetView(ZCAview* view);
    ZCAview* View() const;

    // Built with its defaults; nothing in the ZCA window reads it.
    VRfilter filter;

private:
    QPointer<QObject> view_;
};
