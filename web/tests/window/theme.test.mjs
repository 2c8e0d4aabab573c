// The theme in the real window: tokens, the page off and on macOS, a few
// shared class families, the animations by name, the stacking of toasts over
// modals, and the "ru" collation the session table sorts with.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { launchKelm } from './support/window-check.mjs';

// Puts `html` into a probe container in the page (replacing an earlier one),
// so a check can read computed styles of the classes the stylesheet defines.
function mount(html) {
  document.getElementById('probe')?.remove();
  const probe = document.createElement('div');
  probe.id = 'probe';
  probe.innerHTML = html;
  document.body.append(probe);
  return true;
}

test('the theme in the window', async (t) => {
  const kelm = await launchKelm(t);
  await kelm.waitForSelector('#root > *');

  await t.test('the root says the platform is "other" and the page is opaque #15171c', async () => {
    assert.equal(await kelm.attribute('html', 'data-platform'), 'other');
    const page = ['background-color', 'overflow-x', 'overflow-y', 'margin-top'];
    assert.deepEqual(await kelm.computedStyle('body', page), {
      'background-color': 'rgb(21, 23, 28)',
      'overflow-x': 'hidden',
      'overflow-y': 'hidden',
      'margin-top': '0px',
    });
  });

  await t.test('on macOS the page shows --win and leaves room for the window buttons', async () => {
    await kelm.run(mount, '<div class="titlebar"></div><div class="sc-head"></div>');
    const looks = async () => [
      (await kelm.computedStyle('body', ['background-color']))['background-color'],
      (await kelm.computedStyle('.titlebar', ['padding-left']))['padding-left'],
      (await kelm.computedStyle('.sc-head', ['padding-top']))['padding-top'],
    ];
    await kelm.run(() => (document.documentElement.dataset.platform = 'macos'));
    try {
      assert.deepEqual(await looks(), ['rgba(23, 23, 27, 0.86)', '82px', '46px']);
    } finally {
      await kelm.run(() => (document.documentElement.dataset.platform = 'other'));
    }
    assert.deepEqual(await looks(), ['rgb(21, 23, 28)', '16px', '16px']);
  });

  await t.test('tokens resolve to their colours and radii', async () => {
    const tokens = [
      ['--accent', 'color', 'rgb(47, 123, 255)'],
      ['--accent-soft', 'color', 'rgba(47, 123, 255, 0.16)'],
      ['--accent-text', 'color', 'rgb(156, 192, 255)'],
      ['--text', 'color', 'rgb(243, 243, 246)'],
      ['--text-3', 'color', 'rgb(111, 111, 120)'],
      ['--win', 'color', 'rgba(23, 23, 27, 0.86)'],
      ['--field', 'color', 'rgba(0, 0, 0, 0.28)'],
      ['--ok', 'color', 'rgb(95, 208, 138)'],
      ['--err-bg', 'color', 'rgba(229, 72, 72, 0.14)'],
      ['--warn', 'color', 'rgb(245, 185, 77)'],
      ['--r-card', 'border-top-left-radius', '15px'],
      ['--r-ctl', 'border-top-left-radius', '10px'],
    ];
    const resolved = await kelm.run((rows) => {
      const element = document.createElement('div');
      element.style.borderStyle = 'solid';
      document.body.append(element);
      const out = rows.map(([token, property]) => {
        element.style.setProperty(property, `var(${token})`);
        const value = getComputedStyle(element).getPropertyValue(property);
        element.style.removeProperty(property);
        return [token, property, value];
      });
      element.remove();
      return out;
    }, tokens);
    assert.deepEqual(resolved, tokens);
    const fonts = await kelm.computedStyle(':root', ['--font', '--mono']);
    assert.match(fonts['--font'], /system-ui, sans-serif$/);
    assert.match(fonts['--mono'], /^"SF Mono", ui-monospace,/);
  });

  await t.test('shared class families have their look', async () => {
    await kelm.run(mount, `
      <button class="btn primary" id="primary">Go <kbd>A</kbd></button>
      <button class="btn approve" id="approve">Approve</button>
      <span class="kind-pill init" id="init">init</span>
      <span class="stw stw--waiting_approval" id="stw"><i class="d"></i>ждёт<span class="el">3м</span></span>
      <button class="tog on" id="tog"></button>
      <div class="modal" id="modal"></div>
      <span class="prio urgent" id="urgent"></span>`);
    const looks = {
      '#primary': {
        height: '34px',
        'border-top-left-radius': '10px',
        'border-top-width': '0px',
        'background-color': 'rgb(47, 123, 255)',
        color: 'rgb(255, 255, 255)',
        'font-size': '13px',
        'font-weight': '600',
      },
      '#primary kbd': { 'font-size': '11px', opacity: '0.7' },
      '#approve': {
        color: 'rgb(95, 208, 138)',
        'background-color': 'rgba(95, 208, 138, 0.12)',
        'border-top-color': 'rgba(95, 208, 138, 0.25)',
      },
      '#init': {
        color: 'rgb(200, 166, 255)',
        'font-size': '10px',
        'text-transform': 'uppercase',
        'border-top-left-radius': '5px',
      },
      '#stw': { color: 'rgb(245, 185, 77)', 'font-size': '12.5px' },
      '#stw .d': { width: '8px', height: '8px' },
      '#stw .el': { 'font-size': '11px', 'font-variant-numeric': 'tabular-nums' },
      '#tog': { width: '34px', height: '20px', 'background-color': 'rgb(47, 123, 255)' },
      '#modal': {
        'border-top-left-radius': '16px',
        'background-color': 'rgba(30, 31, 36, 0.96)',
        'box-shadow': 'rgba(0, 0, 0, 0.7) 0px 30px 80px -20px',
        'animation-name': 'mdin',
        'animation-duration': '0.16s',
      },
      '#urgent': { width: '14px', 'background-color': 'rgb(255, 107, 107)', color: 'rgb(26, 14, 14)' },
    };
    for (const [selector, expected] of Object.entries(looks)) {
      assert.deepEqual(await kelm.computedStyle(selector, Object.keys(expected)), expected, selector);
    }
    assert.deepEqual(await kelm.computedStyle('#tog', ['transform', 'background-color'], '::after'), {
      transform: 'matrix(1, 0, 0, 1, 14, 0)',
      'background-color': 'rgb(255, 255, 255)',
    });
    assert.equal((await kelm.computedStyle('#urgent', ['content'], '::after')).content, '"!"');
  });

  await t.test('a keyframe set runs by name from its start state and leaves the final look', async () => {
    const states = await kelm.run(() => {
      const element = document.createElement('div');
      document.body.append(element);
      element.style.animation = 'fin 10s linear paused';
      const animation = element.getAnimations()[0];
      const start = getComputedStyle(element);
      const atStart = { name: animation.animationName, opacity: start.opacity, transform: start.transform };
      element.style.animation = 'none';
      const after = getComputedStyle(element);
      const result = { atStart, after: { opacity: after.opacity, transform: after.transform } };
      element.remove();
      return result;
    });
    assert.deepEqual(states, {
      atStart: { name: 'fin', opacity: '0.35', transform: 'matrix(1, 0, 0, 1, 0, 6)' },
      after: { opacity: '1', transform: 'none' },
    });
    await kelm.run(
      mount,
      '<span class="spin" id="spin"></span><div class="stw stw--executing"><i class="d" id="pulse"></i></div>',
    );
    const spinner = ['animation-name', 'animation-duration', 'animation-iteration-count', 'width'];
    assert.deepEqual(await kelm.computedStyle('#spin', spinner), {
      'animation-name': 'spin',
      'animation-duration': '0.7s',
      'animation-iteration-count': 'infinite',
      width: '12px',
    });
    assert.deepEqual(await kelm.computedStyle('#pulse', ['animation-name', 'animation-iteration-count']), {
      'animation-name': 'stwpulse',
      'animation-iteration-count': 'infinite',
    });
  });

  await t.test('toasts stay above a modal and the shortcuts overlay', async () => {
    await kelm.run(mount, `
      <div class="overlay"><div class="modal">modal</div></div>
      <div class="sc-overlay"><div class="sc-panel"></div></div>
      <div class="toast-wrap"><div class="toast" id="toast"><div class="t-tt">Удалено</div></div></div>`);
    const onTop = await kelm.run(() => {
      const box = document.getElementById('toast').getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return hit?.closest('.toast')?.id ?? null;
    });
    assert.equal(onTop, 'toast');
    assert.deepEqual(
      [
        (await kelm.computedStyle('.overlay', ['z-index']))['z-index'],
        (await kelm.computedStyle('.sc-overlay', ['z-index']))['z-index'],
        (await kelm.computedStyle('.toast-wrap', ['z-index']))['z-index'],
      ],
      ['60', '70', '80'],
    );
    await kelm.run(() => document.getElementById('probe').remove());
  });

  await t.test('"ru" collation orders as in Node, Cyrillic first, е before ё, lower case first', async () => {
    const words = ['ёлка', 'Ель', 'ель', 'еда', 'Ёж', 'ёж', 'еж', 'жук', 'apple', 'Zebra', 'zebra'];
    words.push('Яблоко', 'банан', 'Банан', 'ELK', 'елка', 'Елка');
    const expected = ['банан', 'Банан', 'еда', 'еж', 'ёж', 'Ёж', 'елка', 'Елка', 'ёлка', 'ель', 'Ель'];
    expected.push('жук', 'Яблоко', 'apple', 'ELK', 'zebra', 'Zebra');
    const inWindow = await kelm.run((list) => [...list].sort(new Intl.Collator('ru').compare), words);
    const inNode = [...words].sort(new Intl.Collator('ru').compare);
    assert.deepEqual(inNode, expected);
    assert.deepEqual(inWindow, expected);
  });
});
