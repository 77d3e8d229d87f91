// pyx_window_grabs OUTDIR: shows the updater's main window and its TCP/IP dialog, saves a
// picture of each (main-window.png, tcpip.png) and checks that every text they show is drawn in
// glyphs of a font the system has: each character of each label, button, menu, status and log
// text is laid out in the widget's own font (with Qt's fallback to other fonts) and must not
// come out as the missing-glyph box. Exit code 0 when both pictures are saved and nothing is
// missing; each missing character is named on standard error. Run under a display or with the
// offscreen platform (the Windows programs' stage runs it under wine from the unpacked zip).
#include "SDIMAIN.h"
#include "widgets/SetIPAddr1Dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QStatusBar>
#include <QTextLayout>
#include <QWindow>

#include <cstdio>

using namespace pyx::updater;

namespace {

// Whether ch comes out as the missing-glyph box (glyph 0) in font, after Qt's fallback.
bool drawnAsBox(const QString& ch, const QFont& font) {
    QTextLayout layout(ch, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty()) return true;
    const uint code = ch.toUcs4().value(0);
    // A font that cannot draw the character leaves it to Qt's box engine, whose raw font is no
    // font at all; a font that has no glyph for it draws glyph 0.
    for (const QGlyphRun& run : runs) {
        const QRawFont raw = run.rawFont();
        if (!raw.isValid() || !raw.supportsCharacter(code)) return true;
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0) return true;
    }
    return false;
}

// The characters of text that the font (and its fallbacks) has no glyph for.
QString missingGlyphs(const QString& text, const QFont& font) {
    QString missing;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSpace() || c == QLatin1Char('&') || c.isLowSurrogate()) continue;
        const QString ch = c.isHighSurrogate() && i + 1 < text.size() ? text.mid(i, 2) : QString(c);
        if (!missing.contains(ch) && drawnAsBox(ch, font)) missing += ch;
    }
    return missing;
}

// Every text shown in w and its children; the number of characters without a glyph.
int checkTexts(QWidget& w, const char* what) {
    int missing = 0;
    auto check = [&](const QString& text, const QFont& font, const QString& where) {
        const QString m = missingGlyphs(text, font);
        if (m.isEmpty()) return;
        missing += int(m.size());
        std::fprintf(stderr, "%s: no glyph for \"%s\" in \"%s\" (%s, font %s)\n", what,
                     qPrintable(m), qPrintable(text), qPrintable(where),
                     qPrintable(font.families().join(QLatin1Char(','))));
    };
    QList<QWidget*> widgets = w.findChildren<QWidget*>();
    widgets.prepend(&w);
    int texts = 0;
    for (QWidget* c : widgets) {
        if (!c->isVisible()) continue;
        const QString where = c->objectName().isEmpty() ? QString::fromLatin1(c->metaObject()->className())
                                                       : c->objectName();
        if (auto* l = qobject_cast<QLabel*>(c)) check(l->text(), l->font(), where), ++texts;
        if (auto* b = qobject_cast<QAbstractButton*>(c)) check(b->text(), b->font(), where), ++texts;
        if (auto* g = qobject_cast<QGroupBox*>(c)) check(g->title(), g->font(), where), ++texts;
        if (auto* e = qobject_cast<QPlainTextEdit*>(c))
            check(e->toPlainText(), e->font(), where), ++texts;
        if (auto* m = qobject_cast<QMenuBar*>(c))
            for (QAction* a : m->actions()) check(a->text(), m->font(), where), ++texts;
        if (auto* s = qobject_cast<QStatusBar*>(c)) check(s->currentMessage(), s->font(), where);
    }
    std::printf("%s: %d texts, %d characters without a glyph\n", what, texts, missing);
    return texts == 0 ? 1 : missing;
}

bool save(QWidget& w, const QString& dir, const char* name) {
    w.show();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    // Shown means a window of the system's: without one, grab() would still paint the widgets.
    if (!w.windowHandle() || !w.windowHandle()->handle() || !w.isVisible()) {
        std::printf("%s: no window of the system's was made for it\n", name);
        return false;
    }
    const QString file = dir + QLatin1Char('/') + QString::fromLatin1(name) + ".png";
    const bool ok = w.grab().save(file);
    std::printf("%s: %s\n", qPrintable(file), ok ? "saved" : "NOT saved");
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("1.1.0.0"));
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    // A character of the last private-use plane, which no font has: the check must see its box,
    // or it would pass anything.
    if (!drawnAsBox(QString::fromUcs4(U"\U0010FFFD"), QFont())) {
        std::fputs("the missing-glyph check does not see a box for U+10FFFD\n", stderr);
        return 1;
    }

    TRXProgAppForm w(CommandLine{}, {}, Payloads{});
    for (const char* l : {"ROM Version : V2.31R097", "Find PYX R/W ", "CHIP Version : V2.31C097",
                          "", "書込設定   : OK", "ID照合     : OK", "内蔵CHIP用ファームの書き込みを開始"})
        w.core().Log(l, true);
    w.setTitle("書き込み");
    w.setGauge(42);
    w.setStatusText("ソケット処理中...");
    int failures = save(w, dir, "main-window") ? 0 : 1;
    failures += checkTexts(w, "main window");

    const pyx::FixedAdapterSource adapters({{0xC0A8000Au, 0xFFFFFF00u}});
    pyx::tagTCPIPPara para{9004, 0, 9004, "192.168.0.1"};
    pyx::TSetIPAddr1Dlg ip(&w, para, pyx::SetIPAddr1Variant::lanUpdater(), adapters);
    failures += save(ip, dir, "tcpip") ? 0 : 1;
    failures += checkTexts(ip, "TCP/IP dialog");
    return failures == 0 ? 0 : 1;
}
