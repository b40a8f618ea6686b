// A bounded fuzz run without libFuzzer: inputs made from a small corpus of valid requests,
// cut, spliced and flipped at random with a fixed seed, fed to the same target. CTest runs it
// small; `tst_framefuzz --runs N --seed S` runs it long by hand.

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/remote/wire.h"

// Defined by the target file built into the same program; main calls it once for each input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// Seeds in the shapes the target reads. Each entry but the last is one or more encoded frames. The
// last is bare SQL text with dollar quotes, doubled and escaped quotes, nested comments and a line
// comment, for the SQL scanners.
QList<QByteArray> corpus()
{
    using namespace zav;
    const QString object = QStringLiteral("srvzav_pagseguro.ReDaMoPagSeguro");
    // Builds one request map and encodes it as a frame. The changes key is written only for a
    // non-empty array.
    auto frame = [&](const QString &op, const QString &provider, const QString &sql, QCborArray changes = {}) {
        QCborMap m{{QLatin1String("op"), op},
                   {QLatin1String("object"), object},
                   {QLatin1String("provider"), provider},
                   {QLatin1String("sql"), sql}};
        if (!changes.isEmpty())
            m[QLatin1String("changes")] = changes;
        return wire::encodeFrame(m);
    };
    const QCborMap row{{QLatin1String("codemo"), QStringLiteral("00002")}, {QLatin1String("vsocint"), 3.5}};
    // The begin, execute and rollback seed is three frames laid end to end. That fits within the
    // four frames the target serves from one input, so all three run in order in one session.
    return {
        frame(wire::op::Open, "daseprdin1", "select * from zqtabemol2 where codemo='00001'"),
        frame(wire::op::Open, "dasepr_age01", "select * from zqtabemol2 a, zqtabemol2 b order by 1"),
        frame(wire::op::Execute, "dasepr_age04", "INSERT INTO zqtabemol2 (codemo) VALUES ('00003')"),
        frame(wire::op::Apply, "dasepr_age04", "select * from zqtabemol2 where 0=1",
              QCborArray{QCborMap{{QLatin1String("kind"), QStringLiteral("insert")}, {QLatin1String("values"), row}}}),
        frame(wire::op::Begin, {}, {}) + frame(wire::op::Execute, "dasepr_age04", "DELETE FROM zqtabemol2") +
            frame(wire::op::Rollback, {}, {}),
        frame(wire::op::Call, {}, {}),
        frame(wire::op::Open, "dasepragora", {}),
        QByteArray("select $a$ x $a$, 'it''s', E'\\'' /* /* */ */ from versao -- ;"),
    };
}

QByteArray mutate(QByteArray input, const QList<QByteArray> &seeds, QRandomGenerator &random)
{
    const int steps = 1 + int(random.bounded(4));
    for (int s = 0; s < steps; ++s) {
        switch (random.bounded(6)) {
        case 0: // flip bytes
            for (int k = 0; k < 1 + int(random.bounded(8)) && !input.isEmpty(); ++k)
                input[int(random.bounded(quint32(input.size())))] = char(random.bounded(256));
            break;
        case 1: // cut
            // Truncates to a length drawn from 0 to size - 1, so at least one byte goes and an
            // empty result is possible.
            if (!input.isEmpty())
                input.truncate(int(random.bounded(quint32(input.size()))));
            break;
        case 2: // splice another seed
            input += seeds.at(int(random.bounded(quint32(seeds.size()))));
            break;
        case 3: { // insert interesting bytes
            static const char *const pieces[] = {
                "\xff\xff\xff\xff", "\x9f", "\xbf", "\xa1", ";", "'", "$$", "/*", "--", "\x00\x00\x00\x05",
                "\x7f\xff\xff\xff"};
            const QByteArray piece(pieces[random.bounded(quint32(std::size(pieces)))]);
            // On an empty input the piece becomes the whole input. Otherwise it goes before a
            // randomly chosen byte, never after the last one.
            input.insert(input.isEmpty() ? 0 : int(random.bounded(quint32(input.size()))), piece);
            break;
        }
        case 4: // repeat a slice
            if (input.size() > 2) {
                // The start is drawn below size - 1, so at least two bytes remain from it. The
                // slice is up to 16 bytes, inserted 1 to 64 times at its own start; a 16-byte
                // slice repeated 64 times adds 1024 bytes.
                const int from = int(random.bounded(quint32(input.size() - 1)));
                const QByteArray slice = input.mid(from, 1 + int(random.bounded(16)));
                input.insert(from, slice.repeated(1 + int(random.bounded(64))));
            }
            break;
        default: // random bytes
            for (int k = 0; k < int(random.bounded(32)); ++k)
                input.append(char(random.bounded(256)));
        }
    }
    return input;
}

} // namespace

int main(int argc, char *argv[])
{
    long runs = 2000;
    quint32 seed = 20130215;
    const char *corpusFolder = nullptr;
    // Options come in name and value pairs. An unknown name is skipped together with its value. A
    // value atol cannot read gives 0, so --runs followed by text runs nothing.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = quint32(std::atol(argv[i + 1]));
        else if (std::strcmp(argv[i], "--write-corpus") == 0)
            corpusFolder = argv[i + 1];
    }
    const QList<QByteArray> seeds = corpus();
    // Files are named seed0, seed1 and so on, in corpus order. A file that cannot be opened or is
    // written short ends the program with 1.
    if (corpusFolder) { // the seeds, as a starting corpus for fuzz_frames
        for (qsizetype i = 0; i < seeds.size(); ++i) {
            QFile file(QStringLiteral("%1/seed%2").arg(QString::fromLocal8Bit(corpusFolder)).arg(i));
            if (!file.open(QIODevice::WriteOnly) || file.write(seeds.at(i)) != seeds.at(i).size())
                return 1;
        }
        return 0;
    }
    QRandomGenerator random(seed);
    QElapsedTimer clock;
    clock.start();
    qint64 slowestMs = 0;
    for (long run = 0; run < runs; ++run) {
        // The generator is seeded once, so one seed gives the same inputs in the same order. A run
        // can be repeated with the seed printed at the end.
        const QByteArray input = mutate(seeds.at(int(random.bounded(quint32(seeds.size())))), seeds, random);
        QElapsedTimer one;
        one.start();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
        slowestMs = qMax(slowestMs, one.elapsed());
    }
    printf("%ld inputs in %.1f s, slowest %lld ms, seed %u\n", runs, clock.elapsed() / 1000.0, slowestMs, seed);
    // Reaching this line means no input ended the process, which is how the target reports a
    // finding through abort().
    printf("%ld passed, 0 failed\n", runs);
    return 0;
}
