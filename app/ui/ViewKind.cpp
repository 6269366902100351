/*
 * Reads a view's kind from its meta-object, so the view classes need not be included here.
 */
#include "app/ui/ViewKind.h"

#include <QMetaClassInfo>
#include <QMetaObject>
#include <QObject>
#include <cstring>

ViewKind ViewKindOf(const QObject* view) {
    if (!view) return ViewKind::Other;
    const QMetaObject* mo = view->metaObject();
    // The search includes base classes, which lets derived views inherit the kind.
    const int i = mo->indexOfClassInfo("QuenfelViewKind");
    if (i < 0) return ViewKind::Other;
    const char* v = mo->classInfo(i).value();
    if (std::strcmp(v, "call") == 0) return ViewKind::Call;
    if (std::strcmp(v, "zca") == 0) return ViewKind::Zca;
    return ViewKind::Other;
}
