export const PRODUCT_NAME = 'kelm';

/** Linear workspace slug of the deep links; set at build time. */
export const LINEAR_WORKSPACE: string = import.meta.env.VITE_KELM_LINEAR_WORKSPACE || 'dravo';
