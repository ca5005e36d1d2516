#include "placement_journal.h"

#include "file_names.h"
#include "product_names.h"
#include "runtime/file_layer.h"

#include <cstdio>
#include <sstream>

namespace {

constexpr char JournalHeading[] = "Quillmark placement journal 1";
constexpr char FieldSeparator = '|';  // no Windows path holds it

std::string Indexed(char kind, std::size_t k)
{
    char name[16];
    std::snprintf(name, sizeof name, "Quillmar.%c%02X", kind, static_cast<unsigned>(k & 0xFF));
    return name;
}

// The path of name in the folder of path.
std::string Beside(const std::string& path, const std::string& name)
{
    const auto separator = path.find_last_of("\\/");
    return separator == std::string::npos ? name : path.substr(0, separator + 1) + name;
}

bool EntryGone(int error)
{
    return error == File::Ok || error == File::NotFound || error == File::InvalidFilename;
}

// Deletes the file at path, and a link there as an entry, never what it points at; no
// file there (nothing, or a folder, which is none of the run's) counts as deleted.
int TryDeleteIfThere(const std::string& path)
{
    if (File::IsLink(path))
        return File::TryRemoveEntry(path);
    return File::Exists(path) ? File::TryDelete(path) : File::Ok;
}

void DeleteIfThere(const std::string& path)
{
    const int error = TryDeleteIfThere(path);
    if (!EntryGone(error))
        throw File::InOutError(error, path);
}

std::string EncodeJournal(const PlacementJournal& journal)
{
    std::string text = std::string(JournalHeading) + "\n";
    text += journal.Stage == PlacementJournal::Phase::Writing ? "writing\n" : "committing\n";
    for (const std::string& temporary : journal.Temporaries)
        text += "temporary " + temporary + "\n";
    for (const PlacementStep& step : journal.Steps)
        text += std::string("step ") + (step.Replaces ? "1" : "0") + FieldSeparator + step.Target + FieldSeparator +
                step.Temporary + FieldSeparator + step.Backup + "\n";
    return text + "end\n";
}

bool ParseStep(const std::string& fields, PlacementStep& step)
{
    std::vector<std::string> parts;
    std::istringstream in(fields);
    for (std::string part; std::getline(in, part, FieldSeparator);)
        parts.push_back(part);
    if (parts.size() != 4 || (parts[0] != "0" && parts[0] != "1"))
        return false;
    step = {parts[1], parts[2], parts[3], parts[0] == "1"};
    return !step.Target.empty() && !step.Temporary.empty() && !step.Backup.empty();
}

// False for any text but the one EncodeJournal writes.
bool ParseJournal(const std::string& text, PlacementJournal& journal)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != JournalHeading || !std::getline(in, line))
        return false;
    if (line != "writing" && line != "committing")
        return false;
    journal.Stage = line == "writing" ? PlacementJournal::Phase::Writing : PlacementJournal::Phase::Committing;
    while (std::getline(in, line)) {
        if (line == "end")
            return in.peek() == std::char_traits<char>::eof();
        if (line.compare(0, 10, "temporary ") == 0 && line.size() > 10) {
            journal.Temporaries.push_back(line.substr(10));
        } else if (line.compare(0, 5, "step ") == 0) {
            PlacementStep step;
            if (!ParseStep(line.substr(5), step))
                return false;
            journal.Steps.push_back(step);
        } else {
            return false;
        }
    }
    return false;
}

std::string ReadWhole(const std::string& path)
{
    File::Handle file = File::Open(path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
    const std::int64_t size = File::Size(file);
    if (size > (1 << 20))
        throw Exception("The installation journal " + path + " is damaged: it is " + std::to_string(size) +
                        " bytes long");
    std::string text(static_cast<std::size_t>(size), '\0');
    File::ReadExactly(file, text.data(), static_cast<std::uint32_t>(size));
    File::Close(file);
    return text;
}

// Moves one step's files into place, the target's file to its backup first. A link
// at the target is replaced as an entry: moving it would move what it points at on
// some platforms (Wine), and it is no file of an installation to keep.
int MoveStep(const PlacementStep& step, std::string& failed)
{
    failed = step.Temporary;
    if (step.OverLink)
        return File::TryReplace(step.Temporary, step.Target);
    if (step.Replaces && !File::Exists(step.Backup)) {
        failed = step.Target;
        if (const int error = File::TryMove(step.Target, step.Backup))
            return error;
    }
    failed = step.Temporary;
    return File::TryMove(step.Temporary, step.Target);
}

bool AnyTemporaryLeft(const PlacementJournal& journal)
{
    for (const PlacementStep& step : journal.Steps)
        if (File::Exists(step.Temporary))
            return true;
    return false;
}

}  // namespace

std::string TemporaryFileName(std::size_t k)
{
    return Indexed('T', k);
}

std::string BackupFileName(std::size_t k)
{
    return Indexed('B', k);
}

bool IsPlacementFileName(const std::string& name)
{
    const std::string folded = FoldCase(name);
    if (folded == FoldCase(StagingFileName) || folded == FoldCase(JournalFileName) ||
        folded == FoldCase(JournalDraftName))
        return true;
    const std::string stem = FoldCase(TemporaryFileName(0)).substr(0, 9);
    const auto hexDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    return folded.size() == stem.size() + 3 && folded.compare(0, stem.size(), stem) == 0 &&
           (folded[9] == 'T' || folded[9] == 'B') && hexDigit(folded[10]) && hexDigit(folded[11]);
}

void WriteJournal(const PlacementJournal& journal)
{
    const std::string draft = Beside(journal.Path, JournalDraftName);
    const std::string text = EncodeJournal(journal);
    File::Handle file = File::CreateFresh(draft, File::Access::WriteOnly, File::Share::None);
    File::WriteExactly(file, text.data(), static_cast<std::uint32_t>(text.size()));
    File::Flush(file);
    File::Close(file);
    if (const int error = File::TryReplace(draft, journal.Path))
        throw File::InOutError(error, journal.Path);
}

bool ReadJournal(const std::string& path, PlacementJournal& journal)
{
    if (!File::Exists(path))
        return false;
    journal = {};
    journal.Path = path;
    if (!ParseJournal(ReadWhole(path), journal))
        throw Exception("The installation journal " + path + " is damaged: it is not a journal this program wrote");
    return true;
}

// A target whose entry went away between the journal and its move has no backup: the
// journal is written again before the temporary file takes its place.
bool CommitPlacement(PlacementJournal& journal, const RetryQuestion& retry)
{
    for (PlacementStep& step : journal.Steps) {
        DeleteIfThere(step.Backup);
        step.OverLink = File::IsLink(step.Target);
        step.Replaces = !step.OverLink && File::Exists(step.Target);
    }
    journal.Stage = PlacementJournal::Phase::Committing;
    WriteJournal(journal);
    for (PlacementStep& step : journal.Steps) {
        for (;;) {
            std::string failed;
            const int error = MoveStep(step, failed);
            if (error == File::Ok)
                break;
            if (error == File::NotFound && failed == step.Target && !File::Exists(step.Target)) {
                step.Replaces = false;
                WriteJournal(journal);
                continue;
            }
            if (!retry(step, failed, error))
                return false;
        }
    }
    return true;
}

void FinishPlacement(const PlacementJournal& journal)
{
    for (const PlacementStep& step : journal.Steps)  // backups are files the commit moved, never links
        if (step.Replaces && !EntryGone(File::TryDelete(step.Backup)))
            return;
    File::TryDelete(journal.Path);
}

namespace {

// Backups first, from the last step to the first, and the temporary files only then:
// while a temporary file is left, a later recovery still knows it is undoing.
// Before the commit nothing has moved: only temporary files are to go.
void UndoPlacement(const PlacementJournal& journal)
{
    const bool moved = journal.Stage == PlacementJournal::Phase::Committing;
    for (auto step = journal.Steps.rbegin(); moved && step != journal.Steps.rend(); ++step) {
        if (step->Replaces) {
            if (File::Exists(step->Backup)) {
                if (const int error = File::TryReplace(step->Backup, step->Target))
                    throw File::InOutError(error, step->Target);
            }
        } else if (!File::Exists(step->Temporary)) {
            DeleteIfThere(step->Target);
        }
    }
    for (const PlacementStep& step : journal.Steps)
        DeleteIfThere(step.Temporary);
    for (const std::string& temporary : journal.Temporaries)
        DeleteIfThere(temporary);
    DeleteIfThere(Beside(journal.Path, JournalDraftName));
    DeleteIfThere(journal.Path);
}

}  // namespace

void SettlePlacement(const PlacementJournal& journal)
{
    if (journal.Stage == PlacementJournal::Phase::Committing && !AnyTemporaryLeft(journal))
        FinishPlacement(journal);
    else
        UndoPlacement(journal);
}

void RecoverInterruptedPlacement(const std::string& journalPath)
{
    DeleteIfThere(Beside(journalPath, JournalDraftName));
    PlacementJournal journal;
    if (ReadJournal(journalPath, journal))
        SettlePlacement(journal);
    DeleteIfThere(Beside(journalPath, StagingFileName));
}
