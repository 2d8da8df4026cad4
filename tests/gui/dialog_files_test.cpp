// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialogs: titles, filters, default extensions, remembered filters, the CAS save
// dialog's address fields, and the machine's questions through the host seam.
#include "dialog_test_util.h"

#include <filesystem>
#include <fstream>

#include "host/gtk/dialog_files.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "media/cas.h"
#include "test_files.h"

namespace fs = std::filesystem;
using dialog_test::find;
using dialog_test::when_shown;

namespace {

// Cleared in SetUp and before each dialog whose text is judged, so that an empty value means that
// nothing was said.
std::string last_status;
void capture_status(const char* text) { last_status = text; }

// Keeps the chooser's order, since the tests pick and compare filters by position.
std::vector<std::string> filter_names(Gtk::FileChooserDialog& chooser) {
    std::vector<std::string> names;
    for (auto& f : chooser.list_filters()) names.push_back(f->get_name());
    return names;
}

// Compares the filter objects, not their names. Gives -1 when the chooser has no current filter,
// which no test takes for a valid position.
int filter_position(Gtk::FileChooserDialog& chooser) {
    auto filters = chooser.list_filters();
    for (size_t i = 0; i < filters.size(); ++i)
        if (filters[i] == chooser.get_filter()) return static_cast<int>(i);
    return -1;
}

// Types `name` into the save dialog in `dir`, picks filter `filter`, and saves.
void save_as(Gtk::Window& w, const fs::path& dir, const std::string& name, int filter) {
    auto& chooser = dynamic_cast<Gtk::FileChooserDialog&>(w);
    // The index must lie within the kind's filters; it is not checked. The choice also counts for
    // later: it settles the extension of a bare name and is remembered for the next dialog of that
    // kind.
    chooser.set_filter(chooser.list_filters()[static_cast<size_t>(filter)]);
    chooser.set_current_folder(dir.string());
    chooser.set_current_name(name);
    // The chooser answers once it has loaded the folder; let it do so first.
    dialog_test::wait_for([&] { return chooser.get_current_folder() == dir.string(); });
    chooser.response(Gtk::RESPONSE_ACCEPT);
}

class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GTK();
        // Drops every hook, so that a select_file set by one test cannot answer for another.
        host = HostSeam{};
        host.status_text = capture_status;
        last_status.clear();
    }
    void TearDown() override { host = HostSeam{}; }
};

} // namespace

TEST_F(FileDialogs, EveryKindHasItsTitleAndFilters) {
    // Titles and filter names are compared letter by letter, punctuation included, so a changed
    // text in the dialog needs the same change here. Nothing compares the number of rows with
    // FILE_DIALOG_KINDS: a new kind needs its row added by hand.
    struct Row {
        FileDialogKind kind;
        const char* title;
        std::vector<std::string> filters;
        Gtk::FileChooserAction action;
    };
    const Row rows[] = {
        {FileDialogKind::LoadCmd, "Load CMD image", {"CMD files (*.cmd)", "All (*.*)"}, Gtk::FILE_CHOOSER_ACTION_OPEN},
        {FileDialogKind::LoadBas, "Load or type BAS/TXT", {"BAS files (*.bas;*.txt)", "All (*.*)"}, Gtk::FILE_CHOOSER_ACTION_OPEN},
        {FileDialogKind::AttachRecording, "Attach recording",
         {"Tape recordings (*.wav, *.tzx, *.cdt, *.flac, *.ogg, *.mp3, *.aif)",
          "44.1 kHz, 8 bit mono WAV (*.wav)", "All (*.*)"},
         Gtk::FILE_CHOOSER_ACTION_OPEN},
        {FileDialogKind::AttachCas, "Attach CAS file", {"CAS files (*.cas; *.cgt)", "All (*.*)"}, Gtk::FILE_CHOOSER_ACTION_OPEN},
        {FileDialogKind::Autostart, "Autostart file",
         {"DAZU Genie files (*.bas,*.cas,*.cgt,*.cmd,*.dsk,*.cgd,*.vzs,*.txt,*.wav,*.tzx,*.cdt,*.flac,"
          "*.ogg,*.mp3,*.aif)",
          "Tape recordings (*.wav, *.tzx, *.cdt, *.flac, *.ogg, *.mp3, *.aif)", "All (*.*)"},
         Gtk::FILE_CHOOSER_ACTION_OPEN},
        {FileDialogKind::AttachDisk, "Attach disk image", {"Disk images (*.cgd,*.dsk;*.img)", "All (*.*)"},
         Gtk::FILE_CHOOSER_ACTION_OPEN},
        {FileDialogKind::SelectRom, "Select ROM image", {"ROM images (*.rom)", "All (*.*)"}, Gtk::FILE_CHOOSER_ACTION_OPEN},
        {FileDialogKind::LoadSnapshot, "Load snapshot", {"VZS files (*.vzs)", "All (*.*)"}, Gtk::FILE_CHOOSER_ACTION_OPEN},
        {FileDialogKind::CreateTapeWav, "Create WAV file", {"WAV files (*.wav)", "All (*.*)"}, Gtk::FILE_CHOOSER_ACTION_SAVE},
        {FileDialogKind::SaveMemoryCas, "Save memory as CAS file", {"CAS files (*.cas)", "All Files (*.*)"}, Gtk::FILE_CHOOSER_ACTION_SAVE},
        {FileDialogKind::SaveScreenshot, "Save screenshot as", {"GIF files (*.gif)", "BMP files (*.bmp)", "All (*.*)"},
         Gtk::FILE_CHOOSER_ACTION_SAVE},
        {FileDialogKind::SaveCas, "Save CAS tape file under name...", {"CAS files (*.cas)", "All Files (*.*)"},
         Gtk::FILE_CHOOSER_ACTION_SAVE},
        {FileDialogKind::SaveSnapshot, "Save snapshot as", {"VZS files (*.vzs)", "All Files (*.*)"},
         Gtk::FILE_CHOOSER_ACTION_SAVE},
        {FileDialogKind::SaveAvi, "Save to video", {"AVI files (*.avi)", "All Files (*.*)"}, Gtk::FILE_CHOOSER_ACTION_SAVE},
        {FileDialogKind::SaveSoundWav, "Save to WAV", {"16 bit; mono; 44,100 kHz PCM (*.wav)", "All (*.*)"},
         Gtk::FILE_CHOOSER_ACTION_SAVE},
        {FileDialogKind::SaveTapeCas, "Save tape as CAS file", {"CAS files (*.cas)", "All Files (*.*)"},
         Gtk::FILE_CHOOSER_ACTION_SAVE},
        {FileDialogKind::NewDisk, "Save the new disk image as...", {"Disk images (*.dsk)", "All Files (*.*)"},
         Gtk::FILE_CHOOSER_ACTION_SAVE},
        {FileDialogKind::SaveDiskFile, "Save the disk's file as...", {"BASIC programs (*.bas)", "All Files (*.*)"},
         Gtk::FILE_CHOOSER_ACTION_SAVE},
        {FileDialogKind::PutOnDisk, "Put a file on the disk", {"Programs (*.bas;*.cmd)", "All (*.*)"},
         Gtk::FILE_CHOOSER_ACTION_OPEN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        std::vector<std::string> seen;
        Gtk::FileChooserAction action{};
        // The title is tested by being looked for: a dialog with another title is never answered
        // and stays open. If no dialog opens at all, the flag stays false and the check after the
        // call stops the test.
        auto ran = when_shown(row.title, [&](Gtk::Window& w) {
            auto& chooser = dynamic_cast<Gtk::FileChooserDialog&>(w);
            seen = filter_names(chooser);
            action = chooser.get_action();
            chooser.response(Gtk::RESPONSE_CANCEL);
        });
        // A value that no dialog would give, to show that cancelling leaves the caller's path
        // alone.
        std::string path = "unchanged";
        EXPECT_EQ(ui_select_file_kind(nullptr, row.kind, path), 0);
        ASSERT_TRUE(*ran);
        EXPECT_EQ(path, "unchanged");
        EXPECT_EQ(seen, row.filters);
        EXPECT_EQ(action, row.action);
    }
    // Nothing clears last_status between the rows, so this one check stands for all the dialogs
    // above.
    EXPECT_EQ(last_status, "") << "a cancelled dialog shows no status text";
    std::string path;
    // FILE_DIALOG_KINDS is one past the last kind. No handler is armed here, so a dialog opened by
    // mistake would wait for an answer without end.
    EXPECT_EQ(ui_select_file_kind(nullptr, static_cast<FileDialogKind>(FILE_DIALOG_KINDS), path), 0)
        << "no kind: no dialog";
}

// Every save dialog asks before it replaces a file, once, whether the name was typed whole or
// completed by the default extension; "no" shows the dialog again, "yes" takes the name.
TEST_F(FileDialogs, EverySaveKindAsksBeforeReplacingAFile) {
    TempDir dir;
    // Walks the kinds by number instead of a table, so a new save kind is tested as soon as it has
    // its spec.
    for (int i = 0; i < FILE_DIALOG_KINDS; ++i) {
        const FileDialogKind kind = static_cast<FileDialogKind>(i);
        const FileKindSpec* spec = file_kind_spec(kind);
        ASSERT_NE(spec, nullptr);
        if (!spec->save) continue;
        // For SaveCas this is old.cas. Every save kind needs a default_ext, as it is joined to the
        // name without a check for null.
        const std::string existing = (dir.path() / (std::string("old.") + spec->default_ext)).string();
        // The unnamed stream closes at the end of the statement, so the file is on the disk before
        // the dialog looks for it.
        std::ofstream(existing) << "keep me";
        // "old" only becomes old.cas once the extension is added, so a check of the name as typed
        // would find no file and ask nothing. "old.cas" must not lead to a second question either.
        for (const std::string& typed : {std::string("old"), std::string("old.") + spec->default_ext}) {
            for (const bool replace : {false, true}) {
                SCOPED_TRACE(std::string(spec->title) + " typing " + typed +
                             (replace ? ", replacing" : ", keeping"));
                int questions = 0;
                std::function<void(Gtk::Window&)> answer = [&](Gtk::Window& w) {
                    // The question sits over the chooser; "no" brings the chooser back, which
                    // is then cancelled.
                    when_shown("Replace file?", [&](Gtk::Window& q) {
                        ++questions;
                        // Armed before "no" is given, because the chooser comes back within the
                        // same ui_select_file_kind call. It cannot act too early: timers wait
                        // until this handler has returned to the loop.
                        if (!replace) when_shown(spec->title, [](Gtk::Window& c) {
                            dynamic_cast<Gtk::Dialog&>(c).response(Gtk::RESPONSE_CANCEL);
                        });
                        dynamic_cast<Gtk::Dialog&>(q).response(replace ? Gtk::RESPONSE_YES
                                                                       : Gtk::RESPONSE_NO);
                    });
                    // Comes after the question's handler is armed, since accepting the name is
                    // what brings the question up. Filter 0 is the one whose extension matches
                    // default_ext.
                    save_as(w, dir.path(), typed, 0);
                };
                when_shown(spec->title, answer);
                std::string path;
                // Keeping the file ends in a cancelled chooser, so the result is 0 and the path
                // stays empty; replacing gives 1 and the full name.
                EXPECT_EQ(ui_select_file_kind(nullptr, kind, path), replace ? 1 : 0);
                EXPECT_EQ(questions, 1);
                EXPECT_EQ(path, replace ? existing : "");
            }
        }
    }
}

TEST_F(FileDialogs, ScreenshotNameGetsTheChosenFiltersExtension) {
    TempDir dir;
    struct Row {
        const char* typed;
        int filter;
        const char* expected;
    };
    // A bare "shot" takes .gif from the first filter and .bmp from the second. "All" has no
    // extension of its own and still gives .bmp. "shot.x" keeps what was typed, whatever the
    // filter.
    const Row rows[] = {
        {"shot", 0, "shot.gif"},
        {"shot", 1, "shot.bmp"},
        {"shot", 2, "shot.bmp"},
        {"shot.x", 0, "shot.x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.typed) + " with filter " + std::to_string(row.filter));
        when_shown("Save screenshot as",
                   [&](Gtk::Window& w) { save_as(w, dir.path(), row.typed, row.filter); });
        std::string path;
        ASSERT_EQ(ui_select_file_kind(nullptr, FileDialogKind::SaveScreenshot, path), 1);
        EXPECT_EQ(path, (dir.path() / row.expected).string());
        // The filter can be asked for after the dialog has closed. It tells more than the name:
        // filters 1 and 2 both give shot.bmp, yet are reported as 1 and 2.
        EXPECT_EQ(file_dialog_filter_index(FileDialogKind::SaveScreenshot), row.filter);
    }
}

// "Image attached: %s." follows the dialogs that attach a tape or a disk, and no other: a
// load or a save says what it did itself.
TEST_F(FileDialogs, OnlyTheAttachingDialogsSayImageAttached) {
    TempDir dir;
    // The flag is the whole expectation: true wants the sentence with the returned path in it,
    // false wants no text at all.
    const struct {
        FileDialogKind kind;
        bool attaches;
    } rows[] = {
        {FileDialogKind::AttachRecording, true}, {FileDialogKind::AttachCas, true},      {FileDialogKind::AttachDisk, true},
        {FileDialogKind::LoadCmd, false},       {FileDialogKind::LoadBas, false},       {FileDialogKind::Autostart, false},
        {FileDialogKind::SelectRom, false},     {FileDialogKind::LoadSnapshot, false},  {FileDialogKind::CreateTapeWav, false},
        {FileDialogKind::SaveScreenshot, false},    {FileDialogKind::SaveSnapshot, false},  {FileDialogKind::SaveAvi, false},
        {FileDialogKind::SaveSoundWav, false}, {FileDialogKind::SaveCas, false},  {FileDialogKind::SaveMemoryCas, false},
    };
    for (const auto& row : rows) {
        const FileKindSpec* spec = file_kind_spec(row.kind);
        ASSERT_NE(spec, nullptr);
        SCOPED_TRACE(spec->title);
        const bool save = spec->save;
        // A file the first filter shows ("*.wav" gives "file.wav"), so that the filter each
        // kind remembers stays the first.
        const std::string file = (dir.path() / ("file" + std::string(spec->filters[0].patterns)
                                                           .substr(1, 4))).string();
        // The name above takes four characters after the star, so each kind's first pattern must
        // begin with "*." and a three-letter extension. The file must exist, as an open dialog can
        // only select what is there.
        std::ofstream(file) << "x";
        when_shown(spec->title, [&](Gtk::Window& w) {
            auto& chooser = dynamic_cast<Gtk::FileChooserDialog&>(w);
            if (save) {
                // The kind's number makes a name that no file in the folder has, such as "new3",
                // so "Replace file?" does not come up; nobody would answer it here.
                save_as(w, dir.path(), "new" + std::to_string(static_cast<int>(row.kind)), 0);
                return;
            }
            chooser.set_filename(file);
            dialog_test::wait_for([&] { return chooser.get_filename() == file; });
            chooser.response(Gtk::RESPONSE_ACCEPT);
        });
        // The text of the row before must not count for this one.
        last_status.clear();
        std::string path;
        ASSERT_EQ(ui_select_file_kind(nullptr, row.kind, path), 1);
        // Built from the path the dialog returned, so a completed extension would have to show in
        // the text too.
        EXPECT_EQ(last_status, row.attaches ? "Image attached: " + path + "." : "");
    }
}

TEST_F(FileDialogs, FolderWithADotStillGetsTheExtension) {
    // Only the part after the last slash is searched for a dot; otherwise ".local" would pass for
    // an extension and the name would stay bare.
    EXPECT_EQ(file_name_with_extension("/home/u/.local/shot", "gif"), "/home/u/.local/shot.gif");
    EXPECT_EQ(file_name_with_extension("/home/u/my.games/shot", "cas"), "/home/u/my.games/shot.cas");
    // A leading dot counts as a dot like the others: ".hidden" is taken as complete and gets
    // nothing added. The next line shows that an extension already there is not doubled.
    EXPECT_EQ(file_name_with_extension("/home/u/.hidden", "vzs"), "/home/u/.hidden");
    EXPECT_EQ(file_name_with_extension("tape.cas", "cas"), "tape.cas");
    // Null stands for "no extension to add" and gives the name back as it was.
    EXPECT_EQ(file_name_with_extension("shot", nullptr), "shot");
}

TEST_F(FileDialogs, ChosenFilterIsOfferedAgainForThatKindOnly) {
    TempDir dir;
    std::ofstream(dir.path() / "game.vzs") << "x";
    when_shown("Load snapshot", [&](Gtk::Window& w) {
        auto& chooser = dynamic_cast<Gtk::FileChooserDialog&>(w);
        // Takes "All" instead of the first filter, so that a remembered choice can be told from
        // the default. It must be accepted to count, and it stays remembered for later tests in
        // the same run.
        chooser.set_filter(chooser.list_filters()[1]);
        std::string file = (dir.path() / "game.vzs").string();
        chooser.set_filename(file);
        EXPECT_TRUE(dialog_test::wait_for([&] { return chooser.get_filename() == file; }));
        chooser.response(Gtk::RESPONSE_ACCEPT);
    });
    std::string path;
    ASSERT_EQ(ui_select_file_kind(nullptr, FileDialogKind::LoadSnapshot, path), 1);
    EXPECT_EQ(path, (dir.path() / "game.vzs").string());

    // -1 is no filter position, so a handler that never ran fails the checks below.
    int again = -1, other = -1;
    std::string folder;
    when_shown("Load snapshot", [&](Gtk::Window& w) {
        auto& chooser = dynamic_cast<Gtk::FileChooserDialog&>(w);
        again = filter_position(chooser);
        // The folder is empty until the chooser has loaded it, and reading it at once would find
        // nothing.
        dialog_test::wait_for([&] { return !chooser.get_current_folder().empty(); });
        folder = chooser.get_current_folder();
        chooser.response(Gtk::RESPONSE_CANCEL);
    });
    // Cancelled, so the result and the path do not matter; what counts is what the handler noted
    // down.
    ui_select_file_kind(nullptr, FileDialogKind::LoadSnapshot, path);
    when_shown("Load CMD image", [&](Gtk::Window& w) {
        auto& chooser = dynamic_cast<Gtk::FileChooserDialog&>(w);
        other = filter_position(chooser);
        chooser.response(Gtk::RESPONSE_CANCEL);
    });
    ui_select_file_kind(nullptr, FileDialogKind::LoadCmd, path);
    EXPECT_EQ(again, 1);
    // Holds only while the other tests leave LoadCmd on its first filter, since the choice lives
    // on between dialogs.
    EXPECT_EQ(other, 0);
    EXPECT_EQ(folder, dir.path().string()) << "opens in the folder of the last file chosen";
}

TEST_F(FileDialogs, FiltersMatchNamesInAnyCase) {
    TempDir dir;
    for (const char* name : {"GAME.CAS", "demo.cgt", "notes.txt"}) std::ofstream(dir.path() / name) << "x";
    std::vector<std::string> shown;
    when_shown("Attach CAS file", [&](Gtk::Window& w) {
        auto& chooser = dynamic_cast<Gtk::FileChooserDialog&>(w);
        // Asks the filter directly, as the chooser does not tell which files it shows. The filter
        // is the one the dialog opens with, so the kind's remembered filter must still be the
        // first.
        auto filter = chooser.get_filter();
        for (const char* name : {"GAME.CAS", "demo.cgt", "notes.txt"}) {
            std::string full = (dir.path() / name).string();
            GtkFileFilterInfo info{};
            // Only the display name is declared as given. GTK passes over a rule that needs more
            // than is declared, so a filter working on the full path would match nothing here.
            info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
            info.display_name = name;
            info.filename = full.c_str();
            if (gtk_file_filter_filter(filter->gobj(), &info)) shown.push_back(name);
        }
        chooser.response(Gtk::RESPONSE_CANCEL);
    });
    std::string path;
    ui_select_file_kind(nullptr, FileDialogKind::AttachCas, path);
    EXPECT_EQ(shown, (std::vector<std::string>{"GAME.CAS", "demo.cgt"}));
}

TEST_F(FileDialogs, CasSaveFieldsDefaultFromTheBasicPointersAndComeBackAsTyped) {
    TempDir dir;
    // The pointers are stored low byte first: E9h and then 57h read as 57E9h. The dialog has to
    // take them from memory when it opens, so they are set before the call.
    memory[0x40A4] = 0xE9;
    memory[0x40A5] = 0x57; // program at 57E9h
    memory[0x40F9] = 0x0A;
    memory[0x40FA] = 0x5B; // ends at 5B0Ah
    std::string from, end, start;
    when_shown("Save memory as CAS file", [&](Gtk::Window& w) {
        auto* f = find<Gtk::Entry>(w, "cas-from");
        auto* e = find<Gtk::Entry>(w, "cas-end");
        auto* s = find<Gtk::Entry>(w, "cas-start");
        // A missing field must not be used, and the dialog must still be ended, or its loop would
        // hold up the whole run.
        if (!f || !e || !s) {
            ADD_FAILURE() << "no address fields";
            dynamic_cast<Gtk::Dialog&>(w).response(Gtk::RESPONSE_CANCEL);
            return;
        }
        // The defaults are read before two of the fields are changed. "cas-from" is left alone, to
        // show that an untouched default comes back like a typed value.
        from = f->get_text();
        end = e->get_text();
        start = s->get_text();
        e->set_text("6000");
        s->set_text("1234567"); // longer than the field holds
        save_as(w, dir.path(), "prog", 0);
    });
    std::string path;
    ASSERT_EQ(ui_select_file_kind(nullptr, FileDialogKind::SaveMemoryCas, path), 1);
    EXPECT_EQ(path, (dir.path() / "prog.cas").string());
    EXPECT_EQ(from, "57E9");
    EXPECT_EQ(end, "5B0A");
    EXPECT_EQ(start, "0066");
    // Three texts in slots of 6 bytes, at 0, 6 and 12: up to five characters and the closing zero.
    // That is why "1234567" comes back as "12345".
    char data[CAS_DATA_SIZE];
    ui_get_casdata(data);
    EXPECT_STREQ(data + 0, "57E9");
    EXPECT_STREQ(data + 6, "6000");
    EXPECT_STREQ(data + 12, "12345");
    // The second form of the call fills a struct; both must give the same three texts.
    TapeDumpAddresses addresses;
    ui_get_casdata(&addresses);
    EXPECT_STREQ(addresses.from, "57E9");
    EXPECT_STREQ(addresses.end, "6000");
    EXPECT_STREQ(addresses.start, "12345");

    // The cassette writer saves the range the fields give.
    for (uint32_t a = 0x57E9; a <= 0x6000; ++a) memory[a] = static_cast<uint8_t>(a * 3);
    // Takes the addresses just as the dialog gave them, five-character start included. The entry
    // found below is 1234h, so of "12345" the first four digits count; the last four would give
    // 2345h.
    ASSERT_EQ(tape_dump_cas(path.c_str(), &addresses), 1);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The length is given because the text holds a zero byte, which would otherwise end it after
    // the first character. The range of 57E9h to 6000h is longer than 256 bytes, so the first
    // block is full; 256 does not fit in one byte and stands as 00. The address follows low byte
    // first.
    EXPECT_NE(bytes.find(std::string("\x3C\x00\xE9\x57", 4)), std::string::npos)
        << "a first block of 256 bytes at 57E9h";
    EXPECT_NE(bytes.find(std::string("\x78\x34\x12", 3)), std::string::npos)
        << "entry address 1234h";
}

TEST_F(FileDialogs, MachineQuestionsUseTheirKindsDialog) {
    TempDir dir;
    // ui_select_file reaches the dialogs only through this hook, which SetUp leaves at its
    // default. The tests above call the dialog function directly and do without it.
    host.select_file = gtk_select_file;
    when_shown("Save CAS tape file under name...",
               [&](Gtk::Window& w) { save_as(w, dir.path(), "saved", 0); });
    std::string path;
    ASSERT_EQ(ui_select_file(FileDialogKind::SaveCas, path), 1);
    EXPECT_EQ(path, (dir.path() / "saved.cas").string());

    std::string title;
    when_shown("Select ROM image", [&](Gtk::Window& w) {
        title = w.get_title();
        dynamic_cast<Gtk::Dialog&>(w).response(Gtk::RESPONSE_CANCEL);
    });
    // The path still holds the name saved above, so only the result tells that this dialog was
    // cancelled.
    EXPECT_EQ(ui_select_file(FileDialogKind::SelectRom, path), 0);
    EXPECT_EQ(title, "Select ROM image");
}
