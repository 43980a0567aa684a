// SPDX-License-Identifier: MIT
// The "Debug" console: a small modeless dialog for service work on a
// connected camera (raw I2C, FPGA registers, EEPROM bytes, the sensor
// head's serial number). The main window keeps one at a time; it deletes
// itself when closed.
#pragma once

#include <QDialog>

class QKeyEvent;
class QLineEdit;

namespace zolviewer {

class DebugConsole : public QDialog {
    Q_OBJECT
public:
    // `slaveAddress`: the I2C slave address the console shows and changes;
    // it outlives the console.
    DebugConsole(QWidget* owner, int& slaveAddress);

    QLineEdit* field(int id) const;

protected:
    // Escape does nothing: the console's commands are its buttons, and it
    // closes only from its close box.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void run(int button);

    int& slaveAddress_;
};

}  // namespace zolviewer
