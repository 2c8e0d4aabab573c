/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_KELM_LINEAR_WORKSPACE?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
