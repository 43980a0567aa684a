// SPDX-License-Identifier: MIT
#include "app/debug_console.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "app/debug_fields.h"

namespace zolviewer {
namespace {

// Builds a service dialog from a static table and turns each button press into a device operation.
// The ids in the table become object names, by which field() finds the line edits again, and a
// button's id selects the case in run(). There the field texts pass through the parsers of
// debug_fields, the operation is called, and its result text goes into the group's result field
// where there is one. The slave address is a reference to the owner's variable, so it carries over
// from one console to the next.
struct FieldSetup {
    int id;
    const char* caption;
    const char* initial;
};
struct ButtonSetup {
    int id;
    const char* text;
};
struct GroupSetup {
    const char* title;  // null: no group box
    std::vector<FieldSetup> fields;
    std::vector<ButtonSetup> buttons;
};

// Built at the first call and kept until the program ends, so the returned reference stays valid.
// The ids must agree with those used in run() and the constructor: field() gives null for an id
// that no line edit carries, and its callers there use the result directly.
const std::vector<GroupSetup>& consoleLayout() {
    static const std::vector<GroupSetup> groups = {
        {"I2C",
         {{2001, "Slave Addr", ""}, {2002, "Write Data", ""}, {2003, "Read Size", "2"}, {2004, "Result", ""}},
         {{3001, "Write"}, {3002, "Read"}, {3003, "Write / Read"}}},
        {"FPGA",
         {{2005, "Addr", "0"}, {2006, "Write Data", ""}, {2007, "Result", ""}},
         {{3004, "Write"}, {3005, "Read"}}},
        {"EEPROM",
         {{2009, "Type", "0"},
          {2010, "Addr", "4000"},
          {2011, "Write Data", ""},
          {2012, "Read Size", "1"},
          {2013, "Result", ""}},
         {{3008, "Write"}, {3009, "Read"}}},
        {nullptr, {{2008, "SN", ""}}, {{3006, "Write"}, {3007, "Read"}}},
    };
    return groups;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

DebugConsole::DebugConsole(QWidget* owner, int& slaveAddress) : QDialog(owner), slaveAddress_(slaveAddress) {
    setObjectName("104");
    setWindowTitle("Debug");
    setModal(false);
    // Closing destroys the object, so it has to be created with new, and a pointer kept elsewhere
    // is stale after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    for (const GroupSetup& g : consoleLayout()) {
        QWidget* box = g.title ? new QGroupBox(QString::fromLatin1(g.title), this) : new QWidget(this);
        auto* grid = new QGridLayout(box);
        int row = 0;
        for (const FieldSetup& f : g.fields) {
            grid->addWidget(new QLabel(QString::fromLatin1(f.caption), box), row, 0);
            auto* edit = new QLineEdit(QString::fromLatin1(f.initial), box);
            edit->setObjectName(QString::number(f.id));
            // row moves on with each field and so ends as the row of the buttons: the four I2C
            // fields take rows 0 to 3, their buttons row 4. The edit spans columns 1 to 3, above
            // up to three buttons; column 4 stays free for the EEPROM hint.
            grid->addWidget(edit, row++, 1, 1, 3);
        }
        if (g.title && std::string(g.title) == "EEPROM") grid->addWidget(new QLabel("0 = FX2 / 1 = CIS", box), 0, 4);
        int col = 1;
        for (const ButtonSetup& b : g.buttons) {
            auto* button = new QPushButton(QString::fromLatin1(b.text), box);
            button->setObjectName(QString::number(b.id));
            // Push buttons in a QDialog are auto-default, and Enter in a field would click one.
            // Without this, finishing an entry with Enter could start a device write.
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, [this, id = b.id] { run(id); });
            grid->addWidget(button, row, col++);
        }
        column->addWidget(box);
    }
    // Replaces the empty initial text with the address kept by the owner. It must follow the loop,
    // which creates the field.
    field(2001)->setText(qs(slaveAddressText(slaveAddress_)));
    if (QWidget* first = findChild<QWidget*>("3001")) first->setFocus();
}

void DebugConsole::keyPressEvent(QKeyEvent* event) {
    // QDialog would reject the dialog on Escape; returning before the base class is called
    // prevents that.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QLineEdit* DebugConsole::field(int id) const { return findChild<QLineEdit*>(QString::number(id)); }

void DebugConsole::run(int button) {
    auto text = [this](int id) { return field(id)->text().toStdString(); };
    auto set = [this](int id, const std::string& t) { field(id)->setText(qs(t)); };
    // Each parser rewrites its field with the value it will use.
    auto slave = [&] {
        // Stores through the reference, so the owner's value changes with every I2C command, even
        // one that then fails.
        slaveAddress_ = parseSlaveAddress(text(2001));
        set(2001, slaveAddressText(slaveAddress_));
        return slaveAddress_;
    };
    auto size = [&](int id) {
        const int n = parseReadSize(text(id));
        set(id, std::to_string(n));
        return n;
    };
    auto dataList = [&](int id) {
        const ByteList list = parseDataList(text(id));
        set(id, byteDump(list));
        return list;
    };
    switch (button) {
    case 3001: {
        set(2004, "");
        // Parsed in a statement of its own, so the address field is settled before the data list
        // is read. The arguments of one call have no fixed order of evaluation.
        const int s = slave();
        set(2004, i2cWrite(s, dataList(2002)));
        break;
    }
    case 3002: {
        set(2004, "");
        const int s = slave();
        set(2004, i2cRead(s, size(2003)));
        break;
    }
    case 3003: {
        set(2004, "");
        const int s = slave();
        const ByteList d = dataList(2002);
        set(2004, i2cWriteRead(s, d, size(2003)));
        break;
    }
    // These two fields keep their text as typed, unlike those read through slave(), size() and
    // dataList().
    case 3004: set(2007, fpgaWrite(parseHexWord(text(2005), 63), parseHexWord(text(2006), 63))); break;
    case 3005: set(2007, fpgaRead(parseHexWord(text(2005), 63))); break;
    case 3006: serialNumberWrite(text(2008).substr(0, 63)); break;
    case 3007: set(2008, serialNumberRead()); break;
    // User input is held back while the EEPROM is busy, so a second click cannot enter run() again
    // in the middle of this command. Paint events still run and show the emptied result field.
    case 3008: {
        set(2013, "");
        const int type = parseDecimal(text(2009), 79);
        const unsigned address = parseHexWord(text(2010), 79);
        const ByteList d = dataList(2011);
        // The window keeps painting while the EEPROM is busy.
        set(2013,
            eepromWrite(type, address, d, [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }));
        break;
    }
    case 3009: {
        set(2013, "");
        const int type = parseDecimal(text(2009), 79);
        const unsigned address = parseHexWord(text(2010), 79);
        set(2013, eepromRead(type, address, size(2012)));
        break;
    }
    default: break;
    }
}

}  // namespace zolviewer
