#pragma once
// The document templates of QuenfelW: for each kind of document (see
// app/DocumentTemplateInfo.h) the factory that makes its view window.
//
// A kind is offered (open dialogs, shell opens, reopening) only once its
// window code has registered a factory; the kinds keep the fixed order of
// DocumentTemplateTable() whatever the order of registration. UI thread.
#include <QString>
#include <functional>
#include <vector>

#include "app/DocumentTemplateInfo.h"

class QWidget;

class DocTemplateRegistry {
public:
    // Makes the view of one document: path names the file to show, empty
    // for a new empty document. Returns the view widget (the main frame puts
    // it into a child frame and owns it from then on), or null when the file
    // could not be shown (the factory has told the user why).
    using ViewFactory = std::function<QWidget*(const QString& path)>;

    // Registers (or replaces) the factory of a kind of the table; false for
    // an unknown resource number or an empty factory.
    bool Register(int resourceId, ViewFactory factory);
    void Clear();

    bool IsRegistered(int resourceId) const;
    const ViewFactory* FactoryOf(int resourceId) const;
    // Registered kinds in table order.
    std::vector<const DocumentTemplateInfo*> Registered() const;
    // The first kind of the table whose extensions match the file name
    // (registered or not); null when none does.
    static const DocumentTemplateInfo* KindForFile(const QString& path);

private:
    struct Entry {
        int resourceId;
        ViewFactory factory;
    };
    std::vector<Entry> entries_;
};
