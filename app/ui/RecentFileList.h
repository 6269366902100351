#pragma once
// The list of recently opened files: at most 16 entries, newest first, kept
// in the program's settings under the organisation "Dravelin Software"
// (group "Recent File List", keys "File1" to "File16"). UI thread.
#include <QSettings>
#include <QStringList>
#include <memory>

class RecentFileList {
public:
    static constexpr int kSize = 16;

    // settings null: QSettings("Dravelin Software", "QuenfelW").
    explicit RecentFileList(std::unique_ptr<QSettings> settings = nullptr);

    QStringList Files() const { return files_; }
    // Puts path at the top (an equal entry moves up) and stores the list.
    void Add(const QString& path);
    void Remove(const QString& path);

private:
    void Store();
    std::unique_ptr<QSettings> settings_;
    QStringList files_;
};
