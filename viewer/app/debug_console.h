// SPDX-License-Identifier: MIT
// The "Debug" console: a small modeless dialog for service work on a
// connected camera (raw I2C, FPGA registers, EEPROM bytes, the sensor
// head's serial number). One at a time; it deletes itself when closed.
#pragma once

#include <QDialog>

class QKeyEvent;
class QLineEdit;

namespace zolviewer {

class DebugConsole : public QDialog {
    Q_OBJECT
public:
    explicit DebugConsole(QWidget* owner);

    QLineEdit* field(int id) const;

protected:
    // Escape does nothing: the console's commands are its buttons, and it
    // closes only from its close box.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void run(int button);
};

// Opens the console owned by `owner`, or leaves the open one as it is.
// Returns the console.
DebugConsole* openDebugConsole(QWidget* owner);
// The open console, or null.
DebugConsole* debugConsole();

// The I2C slave address, kept while the program runs (0x58 at first).
int i2cSlaveAddress();

}  // namespace zolviewer
