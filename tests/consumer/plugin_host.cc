// A program that knows only the plugin (plugin.cc), not the libraries inside or behind it.
#include <cstdio>

extern "C" int ConsumerPluginAnswersRight();

int main() {
  const bool right = ConsumerPluginAnswersRight() != 0;
  std::printf("plugin: %s\n", right ? "ok" : "WRONG");
  return right ? 0 : 1;
}
