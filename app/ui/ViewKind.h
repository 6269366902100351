#pragma once
// The run-time kind of a view window. A view class declares its kind once,
//     Q_CLASSINFO("QuenfelViewKind", "call")   // VRView
//     Q_CLASSINFO("QuenfelViewKind", "zca")    // ZCAview
// and every class derived from it has the same kind. UI thread.
class QObject;

enum class ViewKind { Other, Call, Zca };

ViewKind ViewKindOf(const QObject* view);
