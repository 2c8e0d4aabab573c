const PLACEHOLDERS: Readonly<Record<string, string>> = {
  hunt: 'Что сломано? Симптом, репро, подозрения — свободным текстом.',
  schedule: 'Какую инициативу/проекты расписываем? Имя инициативы или скоуп текстом.',
};
const PLAN_PLACEHOLDER = 'Что планируем? Цель, спека или список фиксов — свободным текстом.';

export interface MethodSetupProps {
  method: string;
  target: string;
  repo: string;
  onTarget: (text: string) => void;
  onRepo: (text: string) => void;
  onStart: () => void;
}

/** The set-up form: what the method works on, and in which repository. */
export function MethodSetup({ method, target, repo, onTarget, onRepo, onStart }: MethodSetupProps) {
  return (
    <div className="lm3-setup">
      <label className="lm3-lab">
        {method === 'hunt' ? 'Цель охоты для /hunt' : `Цель / спека для /linear:${method}`}
        <textarea
          className="lm3-ta"
          rows={5}
          autoFocus
          value={target}
          placeholder={PLACEHOLDERS[method] ?? PLAN_PLACEHOLDER}
          onChange={(event) => onTarget(event.target.value)}
          onKeyDown={(event) => {
            // Either modifier starts, whatever the platform; the cap reads ⌘↵.
            if (event.key === 'Enter' && (event.metaKey || event.ctrlKey)) {
              event.preventDefault();
              onStart();
            }
          }}
        />
      </label>
      <label className="lm3-lab">
        Репо (cwd сессии; пусто — корень проектов)
        <input
          className="lm3-in"
          value={repo}
          placeholder="kelm-web"
          onChange={(event) => onRepo(event.target.value)}
        />
      </label>
    </div>
  );
}
