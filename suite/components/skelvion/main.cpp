// The notification program: started as Skelvion <program> <message...>, it tells the user on
// standard error which program had what to say, and exits 0. An installation may put a program
// that shows a window in its place.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  std::string program = argc > 1 ? argv[1] : "";
  std::string message;
  for (int i = 2; i < argc; ++i) {
    if (i > 2)
      message += ' ';
    message += argv[i];
  }
  std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
  return 0;
}
