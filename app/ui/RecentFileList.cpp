/*
 * Keeps a short list of paths in memory and mirrors it to the settings, which are read on
 * construction; Add and Remove write their changes back at once.
 */
#include "app/ui/RecentFileList.h"

RecentFileList::RecentFileList(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {
    if (!settings_)
        settings_ = std::make_unique<QSettings>(QStringLiteral("Dravelin Software"), QStringLiteral("QuenfelW"));
    settings_->beginGroup(QStringLiteral("Recent File List"));
    for (int i = 1; i <= kSize; ++i) {
        const QString f = settings_->value(QStringLiteral("File%1").arg(i)).toString();
        if (!f.isEmpty() && !files_.contains(f)) files_ << f;
    }
    settings_->endGroup();
}

void RecentFileList::Add(const QString& path) {
    if (path.isEmpty()) return;
    // Removing first avoids a duplicate and lets a known path move up without pushing another
    // entry out.
    files_.removeAll(path);
    files_.prepend(path);
    while (files_.size() > kSize) files_.removeLast();
    Store();
}

void RecentFileList::Remove(const QString& path) {
    if (files_.removeAll(path) > 0) Store();
}

void RecentFileList::Store() {
    settings_->beginGroup(QStringLiteral("Recent File List"));
    // Keys past the end are removed: with 3 entries, File4 to File16 go, or dropped entries would
    // return at the next start.
    for (int i = 1; i <= kSize; ++i) {
        const QString key = QStringLiteral("File%1").arg(i);
        if (i <= files_.size())
            settings_->setValue(key, files_.at(i - 1));
        else
            settings_->remove(key);
    }
    settings_->endGroup();
    settings_->sync();
}
