// The default folder as the settings window saves it.

/**
 * Trimmed and without trailing slashes; a folder made only of slashes is the
 * root "/", which must not turn into "" (that means the home folder).
 */
export function savedDefaultFolder(text: string): string {
  const trimmed = text.trim();
  const stripped = trimmed.replace(/\/+$/, '');
  return stripped === '' && trimmed !== '' ? '/' : stripped;
}

export function defaultFolderToast(folder: string): string {
  return `дефолтная папка: ${folder === '' ? '$HOME' : folder}`;
}
