// Loads the control module (a link-time dependency) and exits at once.
int main() { return 0; }
