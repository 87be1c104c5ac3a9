// Listing a large zip the way the archive previewer lists a found one: a zip of 100,000
// entries (1,000 folders of 99 files each and 1,000 files at the top, written in memory by
// libarchive) read through the preview source; first the listing alone, then the whole
// preview (listing, items, folder links, the sorted top level in the view) in the icon and
// details styles, then opening the largest folder and selecting every row.
//
// Run: bench_archive [entries=100000]
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QAbstractItemView>
#include <QKeyEvent>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "preview/uPreviewArchive.h"
#include "preview/uPreviewSource.h"
#include "preview/uPreview_main.h"
#include "common/uFunctions.h"

namespace {

la_ssize_t Append(archive*, void* Data, const void* Buffer, size_t Length) {
    auto* out = static_cast<std::vector<uint8_t>*>(Data);
    out->insert(out->end(), static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Length);
    return la_ssize_t(Length);
}

// A zip of about Count entries: Count / 100 folders of 99 small files, and as many files
// at the top level.
std::vector<uint8_t> MakeZip(int Count) {
    std::vector<uint8_t> out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_options(a, "zip:compression=store");
    archive_write_open(a, &out, nullptr, Append, nullptr);
    archive_entry* e = archive_entry_new();
    const char body[] = "some bytes\n";
    auto add = [&](const std::string& Name, bool Folder) {
        archive_entry_clear(e);
        archive_entry_set_pathname(e, Name.c_str());
        archive_entry_set_filetype(e, Folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, Folder ? 0755 : 0644);
        archive_entry_set_size(e, Folder ? 0 : la_int64_t(sizeof body - 1));
        archive_write_header(a, e);
        if (!Folder) archive_write_data(a, body, sizeof body - 1);
    };
    const int folders = std::max(1, Count / 100);
    for (int f = 0; f < folders; ++f) {
        char dir[32];
        std::snprintf(dir, sizeof dir, "folder%04d", folders - f);
        add(dir, true);
        for (int i = 0; i < 99; ++i) add(std::string(dir) + "/Report " + std::to_string((i * 37) % 99) + ".txt", false);
        add("top " + std::to_string((f * 7919) % folders) + ".dat", false);
    }
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

template <class F>
double Seconds(F&& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    KeepCNumericLocale();
    const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    std::vector<uint8_t> zip;
    const double made = Seconds([&] { zip = MakeZip(count); });
    std::printf("zip of %d entries, %.1f MiB, written in %.2f s\n", count / 100 * 101, zip.size() / 1048576.0, made);

    std::vector<TArchiveEntry> entries;
    TArchiveListStatus status = alsFailed;
    const double listed = Seconds([&] {
        TPreviewSource source(zip);
        status = ListArchive(source, "big.zip", std::string(), entries);
    });
    std::printf("listing through libarchive: %zu entries in %.3f s (%s)\n", entries.size(), listed,
                status == alsListed ? "listed" : "FAILED");

    TfrPreview_main host(nullptr);
    auto* frame = qobject_cast<TfrPreviewArchive*>(host.Previewer(ptArchive));
    if (!frame) return 1;
    host.resize(900, 700);
    host.show();
    frame->show();
    for (int style : {2, 1}) {
        frame->ChangeViewStyle(style);
        bool ok = false;
        const double shown = Seconds([&] {
            TPreviewSource source(zip);
            ok = frame->LoadArchiveFrom(source, "big.zip");
            QCoreApplication::processEvents();
        });
        std::printf("whole preview in %s style: %zu items, %d rows at the top, %.3f s%s\n", style == 1 ? "details" : "icons",
                    frame->ArchiveFiles.size(), frame->Model->rowCount(), shown, ok ? "" : " (FAILED)");
    }
    // Open the first folder with Enter, then select every row.
    QAbstractItemView* list = frame->ShownList();
    const double opened = Seconds([&] {
        list->selectionModel()->setCurrentIndex(frame->Model->index(0, 0), QItemSelectionModel::ClearAndSelect);
        bool handled = false;
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        frame->AppMessage(&enter, handled);
        QCoreApplication::processEvents();
    });
    std::printf("opening a folder: %d rows, %.3f s\n", frame->Model->rowCount(), opened);
    const double up = Seconds([&] {
        bool handled = false;
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        frame->AppMessage(&back, handled);
        QCoreApplication::processEvents();
    });
    std::printf("back to the top level: %d rows, %.3f s\n", frame->Model->rowCount(), up);
    const double all = Seconds([&] {
        list->selectAll();
        QCoreApplication::processEvents();
    });
    std::printf("selecting all %d rows with the count: %.3f s\n", frame->Model->rowCount(), all);
    return status == alsListed ? 0 : 1;
}
