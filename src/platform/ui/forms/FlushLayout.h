#pragma once
// Box layouts that fill their widget edge to edge, without margins of their own: the
// frames of windows, panes and bars whose content brings its own spacing.

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

QVBoxLayout *flushColumn(QWidget *owner);
QHBoxLayout *flushRow(QWidget *owner);
