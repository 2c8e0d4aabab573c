/**
 * The one "ru" collator of the UI. Building a collator is costly, comparing
 * with one is cheap, so every sort by title shares it.
 */
export const ruCollator = new Intl.Collator('ru');
