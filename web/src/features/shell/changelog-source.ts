// Where the shell reads the built-in changelog's section of a version, to
// decide whether to offer what's new. The settings feature owns the
// changelog; until its `changelogSection` is wired in here, no version has a
// section and what's new is never offered.

export const changelogSection = (version: string): string[] | null => {
  void version;
  return null;
};
