#pragma once

// The main of a dialog test program: a QtTest object run in a QApplication on the offscreen
// platform (unless another is asked for), with HOME, KESTRUNE_HOME and the XDG folders pointed at
// a temporary folder.

#include <stdlib.h>

#include <QApplication>
#include <QTest>

#include "testsupport/isolated_home.h"

#define KESTRUNE_GUI_TEST_MAIN(TestObject)         \
    int main(int argc, char** argv) {              \
        const IsolatedHome home;                   \
        setenv("QT_QPA_PLATFORM", "offscreen", 0); \
        QApplication application(argc, argv);      \
        TestObject test;                           \
        return QTest::qExec(&test, argc, argv);    \
    }
