/*
 * Writes input files for the selector and stands in for its user. A test makes files with WriteZc
 * and WriteList, sets the answer fields of a RecordingHost, lets the selector call it, then checks
 * the recorded texts. Both writers return false on failure, so a test can assert on them before
 * going on.
 */
#pragma once
// Helpers for the file selector tests: a scratch folder, ZC recordings and
// list files made with our own writers, and a host that records what the
// selector asks and says and answers from scripted values.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/ScratchFolder.h"
#include "app/FileSelectorHost.h"
#include "core/VRT64.h"
#include "formats/VRfileVNL.h"
#include "formats/ViretaFile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordingMaker.h"

namespace selectortest {

// A small ZC recording with the given species field.
inline bool WriteZc(const std::string& path, const std::string& species) {
    // WritePoints returns an error text, empty on success. ADD_FAILURE marks the test failed with
    // that text but does not end it; the caller decides by the returned false.
    const std::string error = qwtest::WritePoints(path, {0, 120, 250}, {}, species);
    if (error.empty()) return true;
    ADD_FAILURE() << error;
    return false;
}

using qwtest::Exists;

// One line of a list: the file's path and its values, in the order of the fields given to
// WriteList. The counts are not compared here.
struct ListRecord {
    std::string path;
    std::vector<int> values;
};

// A list file with the given root, fields and records.
inline bool WriteList(const std::string& listPath, const std::string& root, const std::vector<std::string>& fields,
                      const std::vector<ListRecord>& records) {
    // The calls must keep this order: open, root line, fields, records, close. The root, field and
    // record calls report success as 1.
    VRfileVNL list;
    if (!list.OpenListForWrite(listPath)) return false;
    if (list.WriteRootLine(root) != 1) return false;
    for (const std::string& f : fields)
        if (list.AddField(f) != 1) return false;
    // An empty name follows the last real field, before the first record is begun.
    if (list.AddField("") != 1) return false;
    for (const ListRecord& r : records) {
        // Every record gets the same fixed time, so the files come out alike on each run and
        // records cannot be told apart by time.
        list.BeginRecord(r.path, VRT64(2024, 5, 12, 19, 45, 0, 0));
        for (int v : r.values) list.AddValue(v);
        if (list.WriteRecord() != 1) return false;
    }
    list.Close();
    return true;
}

// By default each question is accepted and files stay on disk. Set the answer fields before the
// selector acts; the lists grow in call order and are not cleared here.
class RecordingHost : public FileSelectorHost {
public:
    std::vector<std::string> statuses;
    std::vector<std::string> warnings;
    std::vector<std::string> informs;
    std::vector<std::string> questions;
    std::vector<std::string> fieldQuestions;  // the names offered
    int ownerNotified = 0;

    bool fieldAnswerOk = true;
    std::string fieldAnswer;
    bool folderAnswerOk = true;
    std::string folderAnswer;
    bool deleteAnswerOk = true;
    bool deleteFromDisk = false;
    bool confirmAnswer = true;

    void StatusMessage(const std::string& text) override { statuses.push_back(text); }
    void NotifyOwner() override { ++ownerNotified; }
    bool AskField(const std::string& names, std::string& field) override {
        fieldQuestions.push_back(names);
        // When the answer is a cancel, the caller's string stays as it was, so a test can notice a
        // selector that uses it anyway. AskFolder does the same.
        if (fieldAnswerOk) field = fieldAnswer;
        return fieldAnswerOk;
    }
    bool AskFolder(const std::string&, std::string& folder) override {
        if (folderAnswerOk) folder = folderAnswer;
        return folderAnswerOk;
    }
    bool AskDeleteFromList(bool& fromDisk) override {
        // Unlike the field and folder answers, this one is written even when the question is
        // cancelled.
        fromDisk = deleteFromDisk;
        return deleteAnswerOk;
    }
    bool Confirm(const std::string& text) override {
        questions.push_back(text);
        return confirmAnswer;
    }
    void Warn(const std::string& text) override { warnings.push_back(text); }
    void Inform(const std::string& text) override { informs.push_back(text); }
    std::string LastStatus() const { return statuses.empty() ? std::string() : statuses.back(); }
};

}  // namespace selectortest
