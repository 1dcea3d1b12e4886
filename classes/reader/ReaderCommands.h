// ReaderCommands: every command the reader offers to keys, its panel and the outside world,
// in one table: the name it has as an application action, the keys that give it while
// the reader is shown, and what it does to the open reader. The application shell makes
// an action of each, ReaderKeys puts the keys on the reader screen; README.md lists the table.
//
// A command does nothing while its reader cannot take it (a chapter loading, a screen
// over the page); none of them leaves the reader. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

class EPubViewController;

struct ReaderCommand {
  enum class Parameter {
    None,
    Double,  // a float, given to run as its argument
  };
  std::string name;
  Parameter parameter = Parameter::None;
  // A GTK shortcut trigger ("<Control>plus|<Control>equal"); empty: no key.
  std::string keys;
  std::function<void(EPubViewController& reader, double argument)> run;
};

class ReaderCommands {
 public:
  static const std::vector<ReaderCommand>& all();
};
