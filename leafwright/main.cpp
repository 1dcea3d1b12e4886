// The program entry: hands control to the application delegate and returns its status.
#include "app/AppDelegate.h"

int main(int argc, char** argv) {
  AppDelegate delegate;
  return delegate.run(argc, argv);
}
