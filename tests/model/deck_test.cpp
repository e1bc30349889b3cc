// Recording and the tape player driven through the model: refusals while the
// engine is down, file names, warnings, revealing, the choosers and the end
// of a file.
#include "engine/kr_state.h"
#include "media/audio_file_reader.h"
#include "tests/model/model_fixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QtEndian>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tests drive recording and playback through MixerModel as the user interface would, then
// check its state, its messages and the files on disk. runningModel() serves those that need a
// live engine; the others call makeModel() themselves. Loading a file and reaching its end
// complete later, so the tests wait for them with waitFor or loadPlayer, while refusals are
// checked right after the call. The crash tests also handle the recording marker, a note on disk
// that a starting model reads to find an unfinished recording.
class DeckTest : public ModelTest {
protected:
    // Uses EXPECT_TRUE because GoogleTest's ASSERT macros work only in functions returning void;
    // if the engine does not come up, the test fails but runs on. The record folder is set to the
    // test's own, so recordings() counts nothing else.
    MixerModel& runningModel() {
        MixerModel& m = makeModel();
        EXPECT_TRUE(waitFor([&] { return m.status().isRunning(); }));
        m.setRecordFolder(m_recordings.path());
        return m;
    }
    // A folder that does not exist gives an empty list, so this can also be asked after a refused
    // recording.
    static QStringList recordings(const MixerModel& m) {
        return QDir(m.recordFolder()).entryList(QDir::Files);
    }
    QTemporaryDir m_recordings; // a folder of the test's own
};

TEST_F(DeckTest, NothingRecordsOrPlaysWhileTheEngineIsDown) {
    MixerModel& m = makeModel();
    ASSERT_TRUE(waitFor([&] { return m.status().isRunning(); }));
    m.setRecordFolder(homePath() + QStringLiteral("/rec-down"));
    m.stopEngine();
    m.startRecording();
    EXPECT_EQ(m.message(), QStringLiteral("A felvételhez futnia kell a hangmotornak."));
    EXPECT_FALSE(m.isRecording());
    EXPECT_TRUE(recordings(m).isEmpty());

    // Loading works and prepares the file for the configured rate.
    const QString file = homePath() + QStringLiteral("/short.wav");
    writeToneFile(file, 48000, 0.5);
    // Differs from the file's 48000 on purpose: the player must take the configured rate although
    // no engine runs, while the duration stays 0.5 s.
    m.setSampleRate(44100);
    EXPECT_EQ(loadPlayer(m, file), std::nullopt);
    EXPECT_EQ(m.playerState(), TapePlayer::State::stopped);
    EXPECT_EQ(m.player().engineRate(), 44100);
    EXPECT_NEAR(m.playerDuration(), 0.5, 0.01);
    m.playPlayer();
    EXPECT_EQ(m.message(), QStringLiteral("A lejátszáshoz futnia kell a hangmotornak."));
    EXPECT_EQ(m.playerState(), TapePlayer::State::stopped);
}

TEST_F(DeckTest, RecordingOneBusAndItsWarnings) {
    MixerModel& m = runningModel();
    m.setRecordSource(4);
    m.startRecording();
    ASSERT_TRUE(m.isRecording());
    ASSERT_TRUE(m.lastRecording());
    EXPECT_TRUE(
        QFileInfo(*m.lastRecording()).fileName().startsWith(QStringLiteral("Korbelin B2 ")));
    EXPECT_EQ(m.engine()->rec_source.load(), 4);
    // Another bus while recording: the engine switches at once, the file goes on.
    m.setRecordSource(3);
    // The file was named after the bus chosen at the start, source 4 being B2; switching changes
    // only what the engine feeds into it.
    EXPECT_EQ(m.engine()->rec_source.load(), 3);
    ASSERT_TRUE(waitFor([&] { return m.meters()->recordSeconds() > 0.1; }));

    m.setMessage(QStringLiteral("korábbi"));
    m.stopRecording();
    EXPECT_FALSE(m.isRecording());
    EXPECT_EQ(m.message(), QStringLiteral("korábbi")); // nothing dropped: left alone
    const double length = m.meters()->recordSeconds();
    // After a stop the length stays on show, and a further poll must neither reset it nor let it
    // run on.
    m.pollMeters();
    EXPECT_EQ(m.meters()->recordSeconds(), length);

    m.startRecording();
    EXPECT_EQ(m.meters()->recordSeconds(), 0.0);
    // Stands in for a slow disk by setting the engine's counter directly. It is set after the
    // start, so that a reset there could not wipe it out.
    m.engine()->rec_dropped.store(960);
    m.stopRecording();
    EXPECT_EQ(
        m.message(),
        QStringLiteral("Figyelem: a felvételből 960 minta kimaradt (a lemez túl lassú volt)."));
    // The second start made a file of its own instead of continuing the first.
    EXPECT_EQ(recordings(m).size(), 2);
}

// The person reads why, in Hungarian, with the folder named.
TEST_F(DeckTest, RecordingFolderThatCannotBeMadeIsReported) {
    MixerModel& m = runningModel();
    // A plain file as part of a path makes creating a folder below it fail for every user, root
    // included, which missing permissions would not.
    QFile blocker(homePath() + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    const struct {
        QString folder;
        QString reason;
    } rows[] = {
        {blocker.fileName() + QStringLiteral("/inside"),
         QStringLiteral("az útvonal egyik tagja nem mappa")},
        // procfs makes no folders, not even for root.
        {QStringLiteral("/proc/self/felvételek"), QStringLiteral("nincs ilyen fájl vagy mappa")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder.toStdString());
        m.setRecordFolder(row.folder);
        // Cleared so that a message left by the row before cannot be mistaken for this one's.
        m.setMessage(std::nullopt);
        m.startRecording();
        EXPECT_FALSE(m.isRecording());
        EXPECT_FALSE(m.lastRecording());
        EXPECT_EQ(m.message(), QStringLiteral("A mappa nem hozható létre: ") + row.folder +
                                   QStringLiteral(" (") + row.reason + QStringLiteral(")"));
    }
}

// Frames the file's header gives; -1 when no reader takes the file.
int64_t lengthOf(const QString& file, double rate) {
    try {
        return AudioFileReader(file, rate).lengthFrames();
    } catch (const CA::AudioError&) {
        return -1;
    }
}

// The size of the RIFF or FORM chunk that holds a WAV or AIFF file.
int64_t outerSize(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray head = f.read(8);
    if (head.size() < 8) return -1;
    // The stored size leaves out the 8 bytes of chunk id and size, so a finished file of 1000
    // bytes holds 992. RIFF stores it little-endian, FORM big-endian; whatever does not start with
    // RIFF is read as the latter.
    return head.startsWith("RIFF") ? qFromLittleEndian<quint32>(head.constData() + 4)
                                   : qFromBigEndian<quint32>(head.constData() + 4);
}

// A crash leaves the recording's header as it was written at the start and
// the note of the recording behind; the next start repairs the header from
// what reached the disk and names the file.
TEST_F(DeckTest, AnUnfinishedRecordingIsRepairedAtTheNextStart) {
    // The AAC row records 1.5 s so that at least one whole fragment of a second is on disk when
    // the copy is taken; the PCM rows need no such minimum.
    const struct {
        RecordFormat format;
        double seconds; // recorded before the crash
        bool repaired;
    } rows[] = {{RecordFormat::wav24, 0.3, true},
                {RecordFormat::aiff24, 0.3, true},
                // Fragmented: it plays up to its last whole fragment as it is.
                {RecordFormat::m4a, 1.5, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(rawValue(row.format).toStdString());
        MixerModel& m = runningModel();
        const double rate = m.status().report.sampleRate;
        m.setRecordFormat(row.format);
        m.startRecording();
        ASSERT_TRUE(m.isRecording());
        const QString file = *m.lastRecording();
        ASSERT_TRUE(waitFor([&] { return m.meters()->recordSeconds() > row.seconds; }));
        // What a crash now would leave: the note, and the file as it is on disk.
        const std::optional<QByteArray> note = SettingsFiles::read(RecordingMarker::path());
        ASSERT_TRUE(note);
        const QString crashed = file + QStringLiteral(".crashed");
        ASSERT_TRUE(QFile::copy(file, crashed));
        // A clean stop finishes the header and removes the note, so both had to be saved while
        // recording was under way. They are put back below to fake the crash.
        m.stopRecording();
        EXPECT_FALSE(QFile::exists(RecordingMarker::path())) << "a clean end leaves no note";
        // The reference m is dangling from here on. The old model has to go before the files are
        // swapped, so that the next one starts as a new run would.
        m_model.reset();
        // QFile::rename does not overwrite an existing file, so the finished recording must be
        // removed first.
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QFile::rename(crashed, file));
        ASSERT_TRUE(SettingsFiles::write(RecordingMarker::path(), *note));
        if (row.repaired) {
            // Makes sure there is something to repair: had the copied header been right already,
            // the check after the restart would prove nothing.
            EXPECT_NE(outerSize(file), QFileInfo(file).size() - 8) << "the crash's header";
        }

        // The repair happens while the model is being made, so its results are checked without
        // waiting.
        MixerModel& next = makeModel();
        EXPECT_FALSE(QFile::exists(RecordingMarker::path()));
        if (row.repaired) {
            EXPECT_EQ(next.message(),
                      QStringLiteral("Az előző futásból félbemaradt felvétel helyreállítva: ") +
                          file);
            EXPECT_EQ(outerSize(file), QFileInfo(file).size() - 8);
            // Whole frames of 6 bytes after a header of less than 200.
            EXPECT_GE(lengthOf(file, rate), (QFileInfo(file).size() - 200) / 6);
        } else {
            // The model may have no message or one about something else; only the notice of a
            // repair must not appear.
            EXPECT_FALSE(next.message() && next.message()->contains(QStringLiteral("félbemaradt")));
            EXPECT_GE(lengthOf(file, rate), int64_t(rate));
        }
    }
}

// Another running instance may still be writing the file it noted.
TEST_F(DeckTest, ARecordingOfAnotherLiveProcessIsLeftAlone) {
    const QString file = homePath() + QStringLiteral("/other.wav");
    writeToneFile(file, 48000, 0.2);
    QFile head(file);
    ASSERT_TRUE(head.open(QIODevice::ReadWrite));
    ASSERT_TRUE(head.seek(4));
    // Zeroes the size field at offset 4, so the file looks unfinished and a repair would change
    // its bytes.
    ASSERT_EQ(head.write(QByteArray(4, '\0')), 4);
    head.close();
    const QByteArray before = SettingsFiles::read(file).value();
    // Process 1 runs for as long as the system does, so the note names a live process other than
    // this test.
    const QByteArray note = R"({"file":")" + file.toUtf8() + R"(","pid":1})";
    ASSERT_TRUE(SettingsFiles::write(RecordingMarker::path(), note));

    MixerModel& m = makeModel(false);
    EXPECT_EQ(SettingsFiles::read(file), before);
    EXPECT_EQ(SettingsFiles::read(RecordingMarker::path()), note);
    EXPECT_FALSE(m.message());
}

// "Megmutat" on a recording that is gone opens its folder; where no file
// manager takes folders, or no desktop tools are installed, it says where the
// recordings are instead of doing nothing.
TEST_F(DeckTest, RevealOpensTheFolderOrSaysWhereItIs) {
    const struct {
        const char* name;
        const char* handler; // what xdg-mime names for folders; null: no tools at all
    } cases[] = {
        {"a file manager", "files.desktop"}, {"none for folders", ""}, {"no tools", nullptr}};
    const QByteArray path = qgetenv("PATH");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bin = homePath() + QStringLiteral("/bin-") + QString::fromLatin1(c.name);
        const QString log = bin + QStringLiteral("/opened");
        QDir().mkpath(bin);
        auto script = [&bin](const char* name, const QString& body) {
            QFile tool(bin + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
            tool.write(("#!/bin/sh\n" + body + "\n").toUtf8());
            tool.close();
            tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        };
        if (c.handler) {
            script("xdg-open", QStringLiteral("printf '%s\\n' \"$1\" >> '%1'").arg(log));
            script("xdg-mime", QStringLiteral("echo %1").arg(QLatin1String(c.handler)));
        }
        qputenv("PATH", bin.toUtf8()); // only the tools of this case

        MixerModel& m = runningModel();
        m.clearMessage();
        m.setRecordFolder(homePath() + QStringLiteral("/not/yet"));
        m.startRecording();
        m.stopRecording();
        ASSERT_TRUE(QFile::remove(*m.lastRecording()));
        QDir(homePath() + QStringLiteral("/not")).removeRecursively();
        m.revealRecording();
        EXPECT_TRUE(QFileInfo(m.recordFolder()).isDir());
        if (c.handler && *c.handler) {
            ASSERT_TRUE(waitFor([&] { return QFileInfo(log).size() > 0; }));
            QFile opened(log);
            ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromUtf8(opened.readAll()), m.recordFolder() + QLatin1Char('\n'));
            EXPECT_FALSE(m.message());
        } else {
            ASSERT_TRUE(waitFor([&] { return m.message().has_value(); }));
            EXPECT_EQ(*m.message(),
                      QStringLiteral("Nincs fájlkezelő, amely megmutatná: ") + m.recordFolder());
            EXPECT_FALSE(QFileInfo::exists(log));
        }
        qputenv("PATH", path);
        m_model.reset();
    }
}

TEST_F(DeckTest, ChoosersDecideFolderAndFile) {
    MixerModel& m = makeModel(false);
    const QString before = m.recordFolder();
    m.chooseRecordFolder(); // no chooser: nothing
    QString offered;
    m.setFolderChooser([&](const QString& start) -> std::optional<QString> {
        offered = start;
        return std::nullopt; // cancelled
    });
    m.chooseRecordFolder();
    EXPECT_EQ(offered, before);
    EXPECT_EQ(m.recordFolder(), before);
    m.setFolderChooser([](const QString&) { return std::optional(QStringLiteral("/tmp/máshol")); });
    m.chooseRecordFolder();
    EXPECT_EQ(m.recordFolder(), QStringLiteral("/tmp/máshol"));
    EXPECT_TRUE(m.savePending());

    const QString bad = homePath() + QStringLiteral("/not-audio.wav");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is no audio");
    f.close();
    m.setFileChooser([&] { return std::optional(bad); });
    m.openPlayerFile();
    // Loading has only begun when the call returns; the failure arrives later, through the event
    // loop that waitFor turns.
    EXPECT_EQ(m.playerLoading(), QStringLiteral("not-audio.wav"));
    ASSERT_TRUE(waitFor([&] { return !m.playerLoading(); }));
    ASSERT_TRUE(m.message());
    // Either wording will do, as the text may be refused for its format or on opening.
    EXPECT_TRUE(m.message()->startsWith(QStringLiteral("A fájl formátuma nem támogatott")) ||
                m.message()->startsWith(QStringLiteral("A fájl nem nyitható meg")))
        << m.message()->toStdString();
    EXPECT_EQ(m.playerState(), TapePlayer::State::empty);
}

TEST_F(DeckTest, AFileThatNeverOpensHoldsUpNothingAndANewerChoiceWins) {
    MixerModel& m = makeModel(false);
    // A FIFO without a writer: opening it blocks, as a stalled mount does.
    const QString stalled = homePath() + QStringLiteral("/stalled.wav");
    ASSERT_EQ(mkfifo(stalled.toLocal8Bit().constData(), 0600), 0);
    const QString good = homePath() + QStringLiteral("/good.wav");
    writeToneFile(good, 48000, 0.5);

    // The outer optional tells whether the callback has run, the inner one holds its error text.
    // With a single optional, a load still pending and one that succeeded would look the same.
    std::optional<std::optional<QString>> first;
    m.loadPlayerFile(stalled, [&](const std::optional<QString>& f) { first = f; });
    EXPECT_EQ(m.playerLoading(), QStringLiteral("stalled.wav"));
    EXPECT_FALSE(first);
    // This waits for the second load to finish while the first is still blocked in its open, so it
    // would never succeed if loads queued up behind one another.
    EXPECT_EQ(loadPlayer(m, good), std::nullopt);
    // The older request is answered as well, with a message that it was replaced, so its caller is
    // not left waiting.
    ASSERT_TRUE(first && *first);
    EXPECT_TRUE((*first)->contains(QStringLiteral("váltotta fel"))) << (*first)->toStdString();
    EXPECT_EQ(m.playerFileName(), QStringLiteral("good.wav"));
    EXPECT_FALSE(m.playerLoading());
    EXPECT_NEAR(m.playerDuration(), 0.5, 0.01);

    // Lets the stalled open end.
    const int fd = ::open(stalled.toLocal8Bit().constData(), O_WRONLY);
    // Opening the write end releases a reader blocked on the FIFO, and closing it straight away
    // gives that reader end of file.
    ASSERT_GE(fd, 0);
    ::close(fd);
}

TEST_F(DeckTest, AFilePlayedToItsEndStops) {
    MixerModel& m = runningModel();
    const QString file = homePath() + QStringLiteral("/blip.wav");
    writeToneFile(file, 48000, 0.3);
    ASSERT_EQ(loadPlayer(m, file), std::nullopt);
    EXPECT_EQ(m.playerFileName(), QStringLiteral("blip.wav"));
    m.playPlayer();
    EXPECT_EQ(m.playerState(), TapePlayer::State::playing);
    ASSERT_TRUE(waitFor([&] { return m.playerState() == TapePlayer::State::stopped; }));
    // Stopping after the player has stopped by itself must do no harm, and the time shown is back
    // at 0.
    m.stopPlayer();
    EXPECT_EQ(m.meters()->playerSeconds(), 0.0);
}

} // namespace
