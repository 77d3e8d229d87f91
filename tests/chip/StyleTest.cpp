// The chip updater's dark style read as a user reads it: every text stands out from what lies
// under it by at least 4.5:1 (relative luminance as WCAG defines it), disabled controls look
// different from enabled ones, and the spin boxes have arrows that show. The colours come from
// the style sheet the build generates and from the real window, so a colour changed badly in
// either fails here.
#include "ChipWindow.h"
#include "SetIPAddr1.h"
#include "payloadgen/Payloads.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSpinBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace {

double channel(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double luminance(const QColor& c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
           0.0722 * channel(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// selector -> property -> value, from "sel, sel { prop: value; ... }" rules.
using Rules = std::map<QString, std::map<QString, QString>>;

std::map<QString, QString> declarations(const QString& body) {
    std::map<QString, QString> d;
    for (const QString& decl : body.split(';', Qt::SkipEmptyParts)) {
        const int colon = decl.indexOf(':');
        if (colon > 0) d[decl.left(colon).trimmed()] = decl.mid(colon + 1).trimmed();
    }
    return d;
}

Rules parse(QString sheet) {
    sheet.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"),
                                    QRegularExpression::DotMatchesEverythingOption));
    Rules rules;
    for (const QString& rule : sheet.split('}', Qt::SkipEmptyParts)) {
        const int open = rule.indexOf('{');
        if (open < 0) continue;
        const auto decls = declarations(rule.mid(open + 1));
        for (const QString& sel : rule.left(open).split(',', Qt::SkipEmptyParts))
            for (const auto& [k, v] : decls) rules[sel.trimmed()][k] = v;
    }
    return rules;
}

// The colour of a declaration ("#25704a", or the colour part of a border such as
// "5px solid #e8eef4"); none for "transparent" or when absent.
std::optional<QColor> colourOf(const std::map<QString, QString>& decls, const QString& prop) {
    const auto it = decls.find(prop);
    if (it == decls.end()) return std::nullopt;
    const auto m = QRegularExpression(QStringLiteral("#[0-9a-fA-F]{6}")).match(it->second);
    if (!m.hasMatch()) return std::nullopt;
    return QColor(m.captured());
}

class Style {
public:
    explicit Style(const QString& sheet) : rules_(parse(sheet)) {}
    const Rules& rules() const { return rules_; }

    // A property as the selector gets it: its own rule, then the same without its state
    // (":disabled"), then the widget's state on QWidget, then QWidget.
    std::optional<QColor> resolve(const QString& selector, const QString& prop) const {
        for (const QString& s : fallbacks(selector)) {
            const auto r = rules_.find(s);
            if (r == rules_.end()) continue;
            if (auto c = colourOf(r->second, prop)) return c;
            if (prop == "background-color" && r->second.count("background") &&
                r->second.at("background") == "transparent")
                return resolve(QStringLiteral("QWidget") + state(selector), prop);
        }
        return std::nullopt;
    }
    std::optional<QColor> background(const QString& selector) const {
        if (auto c = resolve(selector, "background-color")) return c;
        return resolve(selector, "background");
    }

private:
    static QString state(const QString& selector) {
        const int at = selector.lastIndexOf(':');
        return at > 0 && selector[at - 1] != ':' ? selector.mid(at) : QString();
    }
    static QStringList fallbacks(const QString& selector) {
        const QString st = state(selector);
        const QString plain = st.isEmpty() ? selector : selector.left(selector.size() - st.size());
        QStringList l{selector};
        if (!st.isEmpty()) l << plain;
        if (!plain.contains("::")) l << QStringLiteral("QWidget") + st << QStringLiteral("QWidget");
        return l;
    }
    Rules rules_;
};

const Style& chipStyle() {
    static const Style s(QString::fromStdString(pyx::payload::chipStyleSheet()));
    return s;
}

constexpr double kText = 4.5;     // text against its background
constexpr double kGraphics = 3.0; // a control's drawn parts (the spin-box arrows)

TEST(ChipStyle, EveryTextOfTheStyleSheetReadsAgainstItsBackground) {
    const Style& st = chipStyle();
    int pairs = 0;
    for (const auto& [sel, decls] : st.rules()) {
        if (sel.contains("::")) continue; // sub-controls below
        if (!decls.count("color") && !decls.count("background-color") && !decls.count("background"))
            continue;
        const auto fg = st.resolve(sel, "color");
        const auto bg = st.background(sel);
        ASSERT_TRUE(fg && bg) << sel.toStdString();
        EXPECT_GE(contrast(*fg, *bg), kText)
            << sel.toStdString() << ": " << fg->name().toStdString() << " on "
            << bg->name().toStdString();
        ++pairs;
    }
    EXPECT_GE(pairs, 8);

    // The progress bar's text is drawn over the chunk as well; header cells have their own.
    for (const QString& sub : {QStringLiteral("QProgressBar::chunk"),
                               QStringLiteral("QHeaderView::section")}) {
        const auto bg = st.background(sub);
        ASSERT_TRUE(bg) << sub.toStdString();
        const auto own = colourOf(st.rules().at(sub), "color");
        const QColor fg = own ? *own : *st.resolve(sub.section("::", 0, 0), "color");
        EXPECT_GE(contrast(fg, *bg), kText) << sub.toStdString();
    }
}

TEST(ChipStyle, DisabledControlsLookDisabledAndSpinBoxArrowsShow) {
    const Style& st = chipStyle();
    for (const char* w : {"QPushButton", "QSpinBox", "QLineEdit", "QRadioButton", "QCheckBox",
                          "QGroupBox", "QLabel"}) {
        const QString on = QString::fromLatin1(w);
        const QString off = on + ":disabled";
        const auto fgOn = st.resolve(on, "color"), fgOff = st.resolve(off, "color");
        ASSERT_TRUE(fgOn && fgOff) << w;
        EXPECT_NE(fgOn->name(), fgOff->name()) << w << " looks the same disabled";
        const auto bgOff = st.background(off);
        ASSERT_TRUE(bgOff) << w;
        EXPECT_GE(contrast(*fgOff, *bgOff), kText) << w << ":disabled";
    }

    // The arrows are pictures the style names; their colour against the button under them.
    const auto files = pyx::payload::chipStyleFiles();
    const auto pictureColour = [&](const QString& url) -> std::optional<QColor> {
        const QString name = url.section('/', -1).remove(')').trimmed();
        for (const auto& [file, text] : files)
            if (QString::fromStdString(file) == name) {
                const auto m = QRegularExpression(QStringLiteral("\\. c (#[0-9a-fA-F]{6})"))
                                   .match(QString::fromStdString(text));
                if (m.hasMatch()) return QColor(m.captured(1));
            }
        return std::nullopt;
    };
    for (const char* part : {"up", "down"}) {
        const QString arrow = QStringLiteral("QSpinBox::%1-arrow").arg(part);
        const QString button = QStringLiteral("QSpinBox::%1-button").arg(part);
        for (const QString& state : {QString(), QStringLiteral(":disabled")}) {
            const auto a = st.rules().find(arrow + state);
            ASSERT_NE(a, st.rules().end()) << (arrow + state).toStdString();
            ASSERT_TRUE(a->second.count("image")) << (arrow + state).toStdString();
            const auto colour = pictureColour(a->second.at("image"));
            auto b = st.rules().find(button + state);
            if (b == st.rules().end()) b = st.rules().find(button);
            ASSERT_NE(b, st.rules().end());
            const auto under = colourOf(b->second, "background-color");
            ASSERT_TRUE(colour && under) << (arrow + state).toStdString();
            EXPECT_GE(contrast(*colour, *under), kGraphics) << (arrow + state).toStdString();
        }
    }

    // And a spin box in that style draws them: its button area holds the arrow's colour.
    QSpinBox spin;
    spin.setStyleSheet(QString::fromStdString(pyx::payload::chipStyleSheet()));
    spin.resize(80, 24);
    spin.setValue(5);
    const QImage img = spin.grab().toImage();
    const QColor arrowColour = *pictureColour(st.rules().at("QSpinBox::up-arrow").at("image"));
    int arrowPixels = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = img.width() - 16; x < img.width(); ++x)
            if (QColor(img.pixel(x, y)).name() == arrowColour.name()) ++arrowPixels;
    EXPECT_GE(arrowPixels, 2 * 9) << "no arrows in the spin box's buttons";
}

// Colours the window and its dialog set themselves, over the style's backgrounds.
TEST(ChipStyle, ColoursTheWindowSetsRead) {
    const Style& st = chipStyle();
    pyx::chip::TSDIAppForm form;
    int checked = 0;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        const auto own = colourOf(declarations(w->styleSheet()), "color");
        if (!own) continue;
        const QString cls = QString::fromLatin1(w->metaObject()->className());
        const auto bg = st.background(cls);
        ASSERT_TRUE(bg);
        EXPECT_GE(contrast(*own, *bg), kText)
            << w->objectName().toStdString() << ": " << own->name().toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 1); // ErrorLabel

    // The TCP/IP dialog's grid: the selected row's own colours, the others the style's.
    const pyx::FixedAdapterSource pc({{0xC0A8000Au, 0xFFFFFF00u}, {0x0A010203u, 0xFF000000u}});
    bool rewrite = false;
    pyx::TSetIPAddr1Dlg dlg(nullptr, pyx::tagTCPIPPara{9004, 0, 9004, "10.1.2.9"},
                            pyx::chip::ChipSetIPAddr1Variant(rewrite, [](QWidget*) { return false; }),
                            pc);
    const QColor gridText = *st.resolve("QTableWidget", "color");
    const QColor gridBack = *st.background("QTableWidget");
    for (int r = 0; r < dlg.grid()->rowCount(); ++r) {
        const QTableWidgetItem* it = dlg.grid()->item(r, 0);
        if (!it) continue;
        const QBrush fg = it->foreground(), bg = it->background();
        const QColor f = fg.style() == Qt::NoBrush ? gridText : fg.color();
        const QColor b = bg.style() == Qt::NoBrush ? gridBack : bg.color();
        EXPECT_GE(contrast(f, b), kText) << "grid row " << r;
    }
}

} // namespace
