// The test programs of the windows, reports and grids: the tests' headers and
// the Qt headers those tests include most.
#pragma once

#include "tests.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
