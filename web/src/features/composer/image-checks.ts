// What an attachment may be: one of four image types, at most 10 MiB. The web
// view hands some dropped or pasted files over without a type; those are
// typed by their name's extension.

export const ACCEPTED_IMAGE_TYPES: readonly string[] = ['image/png', 'image/jpeg', 'image/gif', 'image/webp'];

export const MAX_IMAGE_BYTES = 10 * 1024 * 1024;

const TYPE_BY_EXTENSION: Readonly<Record<string, string>> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
};

export interface FileFacts {
  name: string;
  type: string;
  size: number;
}

/** The file's type, or the one its extension names when it has none; "" when neither. */
export function imageTypeOf(file: Pick<FileFacts, 'name' | 'type'>): string {
  if (file.type !== '') return file.type;
  const extension = /\.([^./]+)$/.exec(file.name)?.[1]?.toLowerCase();
  return extension === undefined ? '' : (TYPE_BY_EXTENSION[extension] ?? '');
}

/** Whether a pasted or dropped file is offered as an image at all. */
export function looksLikeImage(file: Pick<FileFacts, 'name' | 'type'>): boolean {
  return imageTypeOf(file).startsWith('image/');
}

export type ImageCheck = { ok: true; mediaType: string } | { ok: false; error: string };

/** Whether the file may be attached, with the error text when not. */
export function checkImage(file: FileFacts): ImageCheck {
  const mediaType = imageTypeOf(file);
  if (!ACCEPTED_IMAGE_TYPES.includes(mediaType)) {
    return { ok: false, error: `Неподдерживаемый тип: ${mediaType || 'неизвестно'} (png/jpeg/gif/webp)` };
  }
  if (file.size > MAX_IMAGE_BYTES) {
    const mebibytes = (file.size / (1024 * 1024)).toFixed(1);
    return { ok: false, error: `Слишком большой файл (${mebibytes}MB, лимит 10MB)` };
  }
  return { ok: true, mediaType };
}

export const READ_FAILED_ERROR = 'Не удалось прочитать картинку';

/** The base64 part of a data URL, or null when it has no comma. */
export function dataOfUrl(url: string): string | null {
  const comma = url.indexOf(',');
  return comma === -1 ? null : url.slice(comma + 1);
}
